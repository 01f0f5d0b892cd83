/*
 * Decides a WebKit permission request. Anything but a microphone-only request from an app page is
 * denied at once; the rest goes to the handler with a callback that may be called later. A shared
 * PendingRequest keeps the request alive meanwhile and sees that it is answered once.
 */
#include "shell/microphone_request.hpp"

#include <webkit2/webkit2.h>

#include <memory>

namespace kavro::shell {
namespace {

// A request for microphone and camera together fails this test and is refused whole, not granted
// in part.
bool microphone_only(WebKitPermissionRequest* request) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return false;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  return webkit_user_media_permission_is_for_audio_device(media) &&
         !webkit_user_media_permission_is_for_video_device(media) &&
         !webkit_user_media_permission_is_for_display_device(media);
}

// Holds the request until it is answered; one that is never answered is refused when the last
// copy of the answer goes away.
class PendingRequest {
 public:
  // Takes its own reference, so the request outlives the signal that brought it.
  explicit PendingRequest(WebKitPermissionRequest* request) : request_(WEBKIT_PERMISSION_REQUEST(g_object_ref(request))) {}
  ~PendingRequest() {
    if (!answered_) webkit_permission_request_deny(request_);
    g_object_unref(request_);
  }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  void answer(bool allow) {
    // The first answer stands: after `answer(true)`, a later `answer(false)` changes nothing.
    if (answered_) return;
    answered_ = true;
    if (allow) {
      webkit_permission_request_allow(request_);
    } else {
      webkit_permission_request_deny(request_);
    }
  }

 private:
  WebKitPermissionRequest* request_;
  bool answered_ = false;
};

}  // namespace

void answer_permission_request(WebKitPermissionRequest* request, bool from_app_page, const std::string& window,
                               const MicrophoneHandler& handler) {
  if (!handler || !from_app_page || !microphone_only(request)) {
    webkit_permission_request_deny(request);
    return;
  }
  // Shared because std::function needs a copyable callable and PendingRequest cannot be copied.
  auto pending = std::make_shared<PendingRequest>(request);
  handler(window, [pending](bool allow) { pending->answer(allow); });
}

}  // namespace kavro::shell
