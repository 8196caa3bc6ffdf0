/*
 * Picks the error's text by its kind; a Chat error that holds no store error gives an empty text.
 */
#include "chat_sync/link/sync_error.h"

namespace solvenby::chat_sync {

std::string SyncError::text() const {
  switch (kind_) {
    case Kind::Chat:
      return chat_ ? chat_->message() : std::string();
    case Kind::Other:
      return text_;
    case Kind::NoRandom:
      break;
  }
  return kNoRandomText;
}

}  // namespace solvenby::chat_sync
