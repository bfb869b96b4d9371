// The bench page's script: the application as shipped, then the benchmark driver.
import '../../src-frontend/src/main.ts';
import './driver.js';
