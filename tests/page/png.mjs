// PNG images (the page's screenshots, take_screenshot's data) as 8-bit RGBA pixels, decoded by the
// test page's own browser.

/**
 * The pixels of a PNG given as a data URL or as bare base64, as { width, height, data }, data holding
 * r, g, b, a bytes row by row.
 */
export async function rgbaOf(page, png) {
  const url = png.startsWith('data:') ? png : `data:image/png;base64,${png}`;
  const { width, height, base64 } = await page.evaluate(async (src) => {
    const image = new Image();
    image.src = src;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const { data } = context.getImageData(0, 0, image.width, image.height);
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return { width: image.width, height: image.height, base64: btoa(text) };
  }, url);
  return { width, height, data: Buffer.from(base64, 'base64') };
}
