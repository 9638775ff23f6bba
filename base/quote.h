#pragma once
// Quote gives the double-quoted form of a text with the escapes of the "%q"
// verb: \a \b \f \n \r \t \v \\ \", \xNN for invalid UTF-8 bytes, \uNNNN or
// \UNNNNNNNN for code points that are not printable.

#include <string>
#include <string_view>

namespace base {

std::string Quote(std::string_view text);

}  // namespace base
