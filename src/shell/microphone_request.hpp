#pragma once
// The web view's requests for capture devices and other permissions from a program window's
// page. Only the microphone alone, asked by the app's own page, goes to the person (the answer
// may come later, on the main thread); cameras, screens and every other permission are refused.
#include <functional>
#include <string>

typedef struct _WebKitPermissionRequest WebKitPermissionRequest;

namespace kavro::shell {

// Asked when the page of `window` wants the microphone. `answer` is called once, on the main
// thread (true allows); a handler that drops it unanswered refuses the request.
using MicrophoneHandler = std::function<void(const std::string& window, std::function<void(bool allow)> answer)>;

// The "permission-request" handler of a program window's view; `from_app_page` says whether the
// view shows the app's own page. Always answers the request (now or through `handler`); without
// a handler the microphone is refused.
void answer_permission_request(WebKitPermissionRequest* request, bool from_app_page, const std::string& window,
                               const MicrophoneHandler& handler);

}  // namespace kavro::shell
