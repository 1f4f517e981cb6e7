#include "shell/close_signals.h"

namespace dedar::shell {

CloseSignals::CloseSignals()
    : watch_([this] {
          QMetaObject::invokeMethod(
              &receiver_,
              [this] {
                  if (handler_) handler_();
              },
              Qt::QueuedConnection);
      }) {}

}  // namespace dedar::shell
