// The one chat command body written by hand: scanning a picture for a chat
// invite, whose input is the picture upload rather than JSON arguments.
// The other chat and channel commands read their arguments and call one
// operation of the chat or the channels; their bodies are generated
// (generated_bodies.cpp).
//
// The body reads the upload (its failure is the reply and the chat is not
// called) and runs the chat's scan on the blocking pool, moving the picture
// and the chat's lease into the work. Its sentences are the replies
// unchanged.
#include <utility>

#include "app_core/chat/chat.h"
#include "commands/body_support.h"
#include "commands/picture_upload.h"

namespace solvenby::commands::bodies {

using contract::Reply;

Reply scan_chat_invite(CommandFrame& f) {
  TRY_PARAM(chat, f.service<Service::Chat>());
  TRY_PARAM(picture, read_picture_upload(f.payload()));
  return reply_written(f.blocking([chat = std::move(chat), picture = std::move(picture)] {
    return chat->scan_invite(picture.width, picture.height, picture.bytes);
  }));
}

}  // namespace solvenby::commands::bodies
