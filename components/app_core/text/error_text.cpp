#include "app_core/text/error_text.h"

#include "messaging/seal/error.h"
#include "transport/io_error.h"
#include "work_api/work_source.h"

namespace solvenby::app {

std::string json_error_text(json::JsonError e) {
  return e.text();
}
std::string io_error_text(FileError e) {
  return std::move(e.text);
}
std::string io_error_text(IoError e) {
  return std::move(e.text);
}
std::string key_error_text(KeyError e) {
  return e.message();
}
std::string phrase_error_text(PhraseError e) {
  return e.message();
}
std::string history_seal_error_text(AtRestError e) {
  return e.message();
}
std::string wallet_error_text(WalletError e) {
  return e.message();
}
std::string address_error_text(AddressError e) {
  return e.message();
}
std::string header_check_error_text(BlockError e) {
  return e.message();
}
std::string chain_error_text(ChainError e) {
  return e.message();
}
std::string miner_error_text(MineError e) {
  return e.message();
}
std::string chat_error_text(messaging::ChatError e) {
  return e.message();
}

}  // namespace solvenby::app
