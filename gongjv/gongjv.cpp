// The platform-free half of the console toolkit.
#include "gongjv/console.h"

#include <algorithm>

std::string in_str(long long n) {
  static const char* const digits[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  if (n == 0) return "0";
  std::string text;
  while (n != 0) {
    text += digits[n % 10];
    n /= 10;
  }
  std::reverse(text.begin(), text.end());
  return text;
}
