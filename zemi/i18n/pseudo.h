#pragma once
// Two pseudo-locales show the source language's texts altered, to find
// untranslated text, truncation and layout faults without translations:
// "en-XA" accents every letter, brackets the text and pads it by about 40 %;
// "ar-XB" forces every word into right-to-left order.
//
// Any thread. An accents value counts the letters of one formatting and is
// never shared; bidi has no state.

#include <memory>
#include <string>
#include <string_view>

namespace zemi::i18n {

// Whether the locale's plain tag is "en-XA" or "ar-XB".
bool IsPseudo(std::string_view locale);

// The transformations of a pseudo-locale: `placeholder` for each argument
// value, `text` for each literal piece, `wrap` once for the whole result.
class pseudoMethod {
 public:
  virtual ~pseudoMethod() = default;
  virtual std::string text(std::string_view in) = 0;
  virtual std::string placeholder(std::string_view in) = 0;
  virtual std::string wrap(std::string_view in) = 0;
};

class accents final : public pseudoMethod {
 public:
  std::string text(std::string_view in) override;
  std::string placeholder(std::string_view in) override;
  std::string wrap(std::string_view in) override;
  long length = 0;  // characters seen by text
};

class bidi final : public pseudoMethod {
 public:
  std::string text(std::string_view in) override;
  std::string placeholder(std::string_view in) override;
  std::string wrap(std::string_view in) override;
};

// A new accents for "en-XA", the shared bidi for "ar-XB" (not owned by the
// returned pointer's deleter), none otherwise.
std::shared_ptr<pseudoMethod> pseudoFor(std::string_view locale);

}  // namespace zemi::i18n
