// Unicode 10.0 properties that the launcher needs.
#pragma once

namespace launcher {

// The White_Space property.
bool isWhiteSpace(char32_t codePoint);

// The simple lower-case mapping; a code point without one maps to itself.
char32_t simpleLowercase(char32_t codePoint);

// General category L, M, N, P or S, or U+0020.
bool isPrintable(char32_t codePoint);

}  // namespace launcher
