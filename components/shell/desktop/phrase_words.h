// The shell's words for a phrase's typed values are the catalog's
// (contract/value_words.h): the same ICU words every window says.
#pragma once

#include "contract/value_words.h"

namespace solvenby::shell {

using contract::amount_words;
using contract::coin_amount_text;
using contract::count_words;
using contract::dollars_words;
using contract::number_words;
using contract::percent_words;
using contract::plural_choice;
using contract::plural_form;
using contract::PluralForm;
using contract::span_in_words;
using contract::span_words;
using contract::time_words;
using contract::UserClock;

}  // namespace solvenby::shell
