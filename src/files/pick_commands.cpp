/*
 * Bridges coroutine commands to the desktop's file dialogs. run_dialog creates a one-slot channel
 * and posts the dialog to the main thread, carrying an AnswerSender that is moved into the
 * dialog's callback. The coroutine then suspends on the channel until the answer or a close
 * arrives. answer_json turns the answer into text, or into null when the user chose nothing.
 * pick_local_file also admits the chosen file into the asset scope.
 */
#include "files/pick_commands.hpp"

#include <memory>
#include <utility>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "app/asset_scope.hpp"
#include "base/lossy_utf8.hpp"

namespace ombrel::files {
namespace {

using Answer = std::optional<std::string>;
// The path travels as a flag and a text: an optional string inside a channel message trips
// g++ 12's uninitialised-use warning in Asio's close path.
using AnswerChannel =
    asio::experimental::concurrent_channel<void(asio::error_code, bool, std::string)>;

// The sending end of the one-shot channel. Whoever drops it without answering closes the
// channel, so the waiting command learns that no answer will come instead of waiting for ever.
class AnswerSender {
 public:
  explicit AnswerSender(std::shared_ptr<AnswerChannel> channel) : channel_(std::move(channel)) {}
  AnswerSender(const AnswerSender&) = delete;
  AnswerSender& operator=(const AnswerSender&) = delete;
  // Runs when the last owner lets go. Closing the channel wakes the receiver with an error instead
  // of a value.
  ~AnswerSender() {
    if (!sent_) channel_->close();
  }

  // Only the first answer is delivered. Later calls do nothing.
  void send(Answer answer) {
    if (sent_) return;
    sent_ = true;
    // No choice travels as false with an empty text, and a choice as true with its path.
    channel_->try_send(asio::error_code{}, answer.has_value(), std::move(answer).value_or(""));
  }

 private:
  std::shared_ptr<AnswerChannel> channel_;
  bool sent_ = false;
};

asio::awaitable<Result<Answer>> run_dialog(AppHandle& app, app::FileDialogRequest request,
                                           std::string_view kind_label) {
  // Capacity 1 lets the single try_send from the main thread succeed without waiting for the
  // receiver.
  auto channel = std::make_shared<AnswerChannel>(co_await asio::this_coro::executor, 1);
  // Shared so it can be moved into the posted task and on into the dialog callback. Whichever
  // holder is last to drop it without sending closes the channel.
  auto sender = std::make_shared<AnswerSender>(channel);
  app.main_thread().post([request = std::move(request), sender = std::move(sender)]() mutable {
    auto dialogs = app::current_file_dialogs();
    // With no dialog service, returning here drops the sender, and the waiting command fails with
    // the channel-closed error.
    if (!dialogs) return;
    dialogs->show(std::move(request),
                  [sender = std::move(sender)](Answer answer) { sender->send(std::move(answer)); });
  });
  auto [error, chosen, path] =
      co_await channel->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  // Every receive error, a close included, maps to the same message. For the folder picker it
  // reads "folder dialog channel closed: channel closed".
  if (error) {
    co_return unexpected(std::string(kind_label) + " dialog channel closed: channel closed");
  }
  // Rebuilds the optional from the flag, so an empty path chosen by the user is still a choice.
  co_return chosen ? Answer(std::move(path)) : Answer();
}

Result<Json> answer_json(Result<Answer> answer) {
  if (!answer) return unexpected(std::move(answer.error()));
  // A dismissed dialog answers JSON null, not an error.
  if (!*answer) return Json(nullptr);
  return Json(decode_utf8_lossy(**answer));
}

}  // namespace

app::FileDialogRequest pick_file_request(const Extensions& extensions) {
  app::FileDialogRequest request;
  request.kind = app::FileDialogKind::kPickFile;
  // An absent or empty list adds no filter, so the dialog shows every file.
  if (extensions && !extensions->empty()) {
    app::FileDialogFilter filter;
    filter.name = "Recordings";
    // Each extension becomes a glob: {"wav", "mp3"} gives "*.wav" and "*.mp3".
    for (const auto& extension : *extensions) filter.patterns.push_back("*." + extension);
    request.filters.push_back(std::move(filter));
  }
  return request;
}

app::FileDialogRequest save_path_request(const std::optional<std::string>& default_name,
                                         const Extensions& extensions) {
  app::FileDialogRequest request;
  request.kind = app::FileDialogKind::kSavePath;
  if (default_name) request.file_name = *default_name;
  if (extensions && !extensions->empty()) {
    // The extensions go in as given, without the "*." prefix that pick_file_request adds.
    request.filters.push_back(app::FileDialogFilter{"Files", *extensions});
  }
  return request;
}

asio::awaitable<Result<Json>> pick_local_dir(AppHandle& app) {
  app::FileDialogRequest request;
  request.kind = app::FileDialogKind::kPickFolder;
  co_return answer_json(co_await run_dialog(app, std::move(request), "folder"));
}

asio::awaitable<Result<Json>> pick_local_file(AppHandle& app, Extensions extensions) {
  // Admission happens only for a real choice, before the answer is turned into JSON.
  auto answer = co_await run_dialog(app, pick_file_request(extensions), "file");
  // The page may show what the user picked, and nothing else outside its own folders.
  if (answer && *answer) app::asset_scope().allow_file(**answer);
  co_return answer_json(std::move(answer));
}

asio::awaitable<Result<Json>> pick_local_save_path(AppHandle& app,
                                                   std::optional<std::string> default_name,
                                                   Extensions extensions) {
  co_return answer_json(
      co_await run_dialog(app, save_path_request(default_name, extensions), "save"));
}

}  // namespace ombrel::files
