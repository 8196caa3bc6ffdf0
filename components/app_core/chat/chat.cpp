#include "app_core/chat/chat.h"

#include <utility>

namespace solvenby::app {

bool Chat::filled() const {
  MutexLock lock(chat_mu_);
  return chat_ != nullptr;
}

void Chat::drop() {
  std::unique_ptr<ChatSlot> chat;
  {
    MutexLock lock(chat_mu_);
    chat = std::move(chat_);
  }
  // With a chat, its store's closing mark would be saved with the safety
  // state here, before the wallet closes; the chat slot is still empty.
  chat.reset();
}

}  // namespace solvenby::app
