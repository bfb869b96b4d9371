// Events to the page: a batch of lines in one script, or a large line in pieces.
#include <algorithm>

#include "app-impl.h"
#include "host/page-link.h"  // kLargeLine

namespace velmora::shell {

namespace {

// Payloads from this size on travel to the page in pieces, as function arguments, rather than in a script.
constexpr std::size_t kLargePayload = kLargeLine;

// Pieces of this size are what the web process takes fastest: its transfer of one 100 MB argument
// costs twice as much as that of the same bytes in pieces, whose buffers it reuses; with three on
// their way at once it takes a third less again (more ahead gained nothing measurable).
constexpr std::size_t kPieceBytes = 2 << 20;
constexpr int kPiecesAhead = 3;

}  // namespace

// A batch's call has come back (its result, or its failure when the page was gone, is not needed).
void App::Impl::batch_taken(GObject* source, GAsyncResult* result, gpointer done) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  finish(done);
}

// A large line on its way to the page in pieces, each a call of its own, a few on their way at a
// time. `done` is called once, when the last call has come back (or, after a failed one, every call
// still on its way has).
struct App::Impl::PieceSender {
  WebKitWebView* view;
  std::string event;
  std::string line;
  bool as_text;
  std::uint64_t serial;
  std::function<void()>* done;
  std::size_t at = 0;
  std::size_t index = 0;
  int in_flight = 0;
  bool failed = false;
};

// Calls the page's event dispatcher with `event` and the payloads as one batch: JSON texts, or with
// `as_text` plain texts that the page receives as strings.
//
// Lines of input travel as the argument of one fixed function body (`emit_as_argument`); JSON payloads,
// and a batch holding a NUL character, as literals in a script of their own. A single large line
// travels in pieces as function arguments, handed over as it is: no escaping, no script source that
// the web process keeps (a script with a 100 MB literal stays in its memory for good), and no parse of
// a literal before the page parses the line itself.
void App::Impl::emit_to_page(std::string_view event, std::vector<std::string> payloads, std::function<void()>* done,
                             bool as_text) {
  if (payloads.size() == 1 && payloads[0].size() >= kLargePayload &&
      (!as_text || payloads[0].find('\0') == std::string::npos)) {
    emit_in_pieces(event, std::move(payloads[0]), done, as_text);
    return;
  }
  if (as_text && std::none_of(payloads.begin(), payloads.end(),
                              [](const std::string& p) { return p.find('\0') != std::string::npos; })) {
    emit_as_argument(event, std::move(payloads), done);
    return;
  }
  // The dispatcher's result is returned: while the page's queue is full it is a promise, which the
  // call awaits, so `done` (and with it the next batch) waits until the page has room.
  std::string script = "return typeof __HOST_EVENT__==='function'?__HOST_EVENT__(";
  append_quoted(script, event);
  std::size_t size = script.size() + 16;
  for (const auto& payload : payloads) size += payload.size() + (as_text ? 3 : 1);
  script.reserve(size);
  script += ",[";
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    if (i > 0) script += ',';
    if (as_text) append_quoted(script, payloads[i]);
    else script += payloads[i];
    payloads[i] = std::string();  // keep at most one extra copy of a long line
  }
  script += "]):undefined";
  webkit_web_view_call_async_javascript_function(view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                                 nullptr, nullptr, nullptr, batch_taken, done);
}

// Lines (no NUL byte, and as lines of the input none holds a line feed) handed over as one argument,
// joined by line feeds, to one and the same function body, which splits them again. A body of its own
// for every batch (its lines as literals) is compiled anew each time, and the web process keeps what it
// compiled until it runs short of memory.
void App::Impl::emit_as_argument(std::string_view event, std::vector<std::string> lines, std::function<void()>* done) {
  std::size_t size = 0;
  for (const auto& line : lines) size += line.size() + 1;
  // Joined straight into the buffer the argument takes over: no further copy of the batch.
  GString* text = g_string_sized_new(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) g_string_append_c(text, '\n');
    g_string_append_len(text, lines[i].data(), static_cast<gssize>(lines[i].size()));
    lines[i] = std::string();  // keep at most one extra copy of a long line
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "event", g_variant_new_take_string(g_strndup(event.data(), event.size())));
  g_variant_builder_add(&builder, "{sv}", "text", g_variant_new_take_string(g_string_free(text, FALSE)));
  // WebKit does not sink a floating argument, so it would never be freed: hold it ourselves.
  g_autoptr(GVariant) arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
  // The dispatcher's result is returned: while the page's queue is full it is a promise, which the
  // call awaits, so `done` (and with it the next batch) waits until the page has room.
  static constexpr char body[] =
      "return typeof __HOST_EVENT__ === 'function' ? __HOST_EVENT__(event, text.split('\\n')) : undefined;";
  webkit_web_view_call_async_javascript_function(view, body, -1, arguments, nullptr, nullptr, nullptr, batch_taken,
                                                 done);
}

// Hands `payload` (no NUL byte) to the page in pieces of about kPieceBytes, cut between characters;
// the bridge joins them and dispatches the whole line as one event. Nothing of the line is escaped
// or parsed on the way, and no script source holds it.
void App::Impl::emit_in_pieces(std::string_view event, std::string payload, std::function<void()>* done, bool as_text) {
  auto* sender = new PieceSender{view, std::string(event), std::move(payload), as_text, ++line_serial, done};
  send_pieces(sender);
}

// Keeps up to kPiecesAhead pieces on their way: the web process takes one while the next is sent.
void App::Impl::send_pieces(PieceSender* sender) {
  while (!sender->failed && sender->at < sender->line.size() && sender->in_flight < kPiecesAhead) send_piece(sender);
}

void App::Impl::send_piece(PieceSender* sender) {
  const std::string& line = sender->line;
  std::size_t end = std::min(line.size(), sender->at + kPieceBytes);
  while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  const bool last = end == line.size();
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "event", g_variant_new_string(sender->event.c_str()));
  g_variant_builder_add(&builder, "{sv}", "serial", g_variant_new_double(static_cast<double>(sender->serial)));
  g_variant_builder_add(&builder, "{sv}", "index", g_variant_new_double(static_cast<double>(sender->index)));
  g_variant_builder_add(&builder, "{sv}", "piece",
                        g_variant_new_take_string(g_strndup(line.data() + sender->at, end - sender->at)));
  // Numbers, not booleans: WebKit refuses boolean arguments.
  g_variant_builder_add(&builder, "{sv}", "last", g_variant_new_double(last ? 1 : 0));
  g_variant_builder_add(&builder, "{sv}", "json", g_variant_new_double(sender->as_text ? 0 : 1));
  // WebKit does not sink a floating argument, so it would never be freed: hold it ourselves.
  g_autoptr(GVariant) arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
  sender->at = end;
  sender->index++;
  sender->in_flight++;
  static constexpr char body[] =
      "return typeof __HOST_EVENT_PIECE__ === 'function' ? "
      "__HOST_EVENT_PIECE__(event, serial, index, piece, last, json) : undefined;";
  webkit_web_view_call_async_javascript_function(
      sender->view, body, -1, arguments, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* sender = static_cast<PieceSender*>(data);
        g_autoptr(GError) error = nullptr;
        g_autoptr(JSCValue) value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // A failed call (the page went away) ends the line: the bridge of a new page never joins
        // the rest of it to anything, as it has not seen its first piece.
        sender->in_flight--;
        if (error != nullptr) sender->failed = true;
        send_pieces(sender);
        if (sender->in_flight > 0) return;
        finish(sender->done);
        delete sender;
      },
      sender);
}

void App::Impl::finish(gpointer done) {
  if (auto* callback = static_cast<std::function<void()>*>(done)) {
    (*callback)();
    delete callback;
  }
}

void App::emit(std::string_view event, std::vector<std::string> payloads, std::function<void()> done) {
  impl_->emit_to_page(event, std::move(payloads), done ? new std::function<void()>(std::move(done)) : nullptr);
}

void App::emit_lines(std::string_view event, std::vector<std::string> lines, std::function<void()> done) {
  impl_->emit_to_page(event, std::move(lines), done ? new std::function<void()>(std::move(done)) : nullptr, true);
}

}  // namespace velmora::shell
