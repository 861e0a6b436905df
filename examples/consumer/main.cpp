// Uses the installed gongjv library: enciphers a text to hex armour, reads it
// back and checks that the text survived and that a changed digit is caught.
// Exit status 0 when everything holds, 1 otherwise.
#include <gongjv/gongjv.h>  // the whole library: console toolkit and cipher
#include <gongjv/terminal.h>
#include <gongjv/textout.h>

#include <cstdio>
#include <string>

int main() {
  // "你好, gongjv" in GBK, with a zero byte to show that any bytes pass.
  const std::string text = std::string("\xc4\xe3\xba\xc3, gongjv") + '\0' + "!";  // 你好

  const std::string armour = jami::encryptToHex(text);
  if (armour.size() != 2 * text.size() + 12 || !jami::canDecryptHex(armour)) {
    std::puts("consumer: the armour is malformed");
    return 1;
  }
  if (jami::decryptFromHex(armour) != text) {
    std::puts("consumer: the round trip changed the text");
    return 1;
  }

  std::string tampered = armour;
  tampered[10] = tampered[10] == '0' ? '1' : '0';
  if (jami::canDecryptHex(tampered)) {
    std::puts("consumer: a changed digit went unnoticed");
    return 1;
  }

  std::printf("consumer: round trip of %zu bytes through %zu characters of armour ok\n",
              text.size(), armour.size());
  return 0;
}
