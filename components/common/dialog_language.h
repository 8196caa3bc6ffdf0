// The language the program's own dialogs speak: one of the page's five,
// which the page names when it starts and whenever the user picks another
// (English until then). Kept in memory only; the page's stored choice is
// the one that lasts.
//
// Thread-safety: LanguageChoice may be read and set from any thread at once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace solvenby {

enum class Language : std::uint8_t { en, es, pt_br, ru, zh_cn };

// The page's codes, in the enumeration's order.
inline constexpr std::array<std::string_view, 5> kLanguageCodes = {"en", "es", "pt-BR", "ru", "zh-CN"};

// The language of a code, spelled exactly as the page spells it; none for
// any other text.
inline std::optional<Language> language_of(std::string_view code) {
  for (std::size_t i = 0; i < kLanguageCodes.size(); ++i)
    if (kLanguageCodes[i] == code) return static_cast<Language>(i);
  return std::nullopt;
}

inline std::string_view language_code(Language language) {
  return kLanguageCodes[static_cast<std::size_t>(language)];
}

class LanguageChoice {
 public:
  Language get() const { return language_.load(); }
  void set(Language language) { language_.store(language); }

 private:
  std::atomic<Language> language_{Language::en};
};

}  // namespace solvenby
