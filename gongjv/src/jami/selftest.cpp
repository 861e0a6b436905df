// jami's self-test: six round trips and tamper checks, one verdict line each.
#include <iostream>
#include <string>

#include "gongjv/jami.h"

using gongjv::jami;

// Runs real texts through encryptFiveTimes and decryptFiveTimes and hands canDecryptHex one good
// and three bad hex strings, printing as it goes. The envelope of the first text also feeds checks
// 2 and 4, so those depend on it. The result is true when all six hold.
bool jami::test() {
  const char* const pass = "\xCD\xA8\xB9\xFD";  // 通过
  const char* const fail = "\xCA\xA7\xB0\xDC";  // 失败
  // Hands `ok` back for the running result; the flush shows each line before the next check
  // starts.
  auto verdict = [&](const char* label, bool ok) {
    std::cout << label << (ok ? pass : fail) << '\n' << std::flush;
    return ok;
  };
  std::cout << "=== \xB2\xE2\xCA\xD4\xBC\xD3\xC3\xDC\xBD\xE2\xC3\xDC\xB9\xA6\xC4\xDC ===" << '\n'
            << std::flush;  // === 测试加密解密功能 ===

  bool all = true;
  // "Hello, World! 你好，世界！"
  const std::string text1 = "Hello, World! \xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7\xA3\xA1";
  std::string envelope1 = encryptFiveTimes(text1);
  std::string armour1 = toHex(envelope1);
  // &= does not short-circuit, so later checks still run after a failure. The label is split
  // before the digit because \xD4 would otherwise take the 1 into its escape.
  all &= verdict(
      "\xB2\xE2\xCA\xD4"
      "1 - \xBB\xF9\xB1\xBE\xD7\xD6\xB7\xFB\xB4\xAE: ",  // 测试1 - 基本字符串:
      decryptFiveTimes(envelope1) == text1);
  all &= verdict(
      "\xB2\xE2\xCA\xD4"
      "2 - canDecryptHex\xD1\xE9\xD6\xA4\xD3\xD0\xD0\xA7\xC3\xDC\xCE\xC4: ",  // 测试2 -
                                                                              // canDecryptHex验证有效密文:
      canDecryptHex(armour1));
  // Eight bytes, long enough for an envelope, but the first is 0x01 where an envelope has 5.
  all &= verdict(
      "\xB2\xE2\xCA\xD4"
      "3 - canDecryptHex\xBC\xEC\xB2\xE2\xCE\xDE\xD0\xA7\xC3\xDC\xCE\xC4: ",  // 测试3 -
                                                                              // canDecryptHex检测无效密文:
      !canDecryptHex("0123456789ABCDEF"));
  std::string tampered = armour1;
  // Digits 0 and 1 spell the leading 5, so this changes the byte after it; the swap always yields
  // a different digit.
  if (tampered.size() > 4) tampered[2] = tampered[2] == '0' ? '1' : '0';
  all &= verdict(
      "\xB2\xE2\xCA\xD4"
      "4 - \xBC\xEC\xB2\xE2\xB4\xDB\xB8\xC4\xB5\xC4\xC3\xDC\xCE\xC4: ",  // 测试4 - 检测篡改的密文:
      !canDecryptHex(tampered));
  // An envelope is six bytes longer than its text and needs at least seven, so an empty text must
  // be refused here, not round-tripped.
  std::string armour5 = toHex(encryptFiveTimes(std::string()));
  all &= verdict(
      "\xB2\xE2\xCA\xD4"
      "5 - \xBF\xD5\xD7\xD6\xB7\xFB\xB4\xAE\xB4\xA6\xC0\xED: ",  // 测试5 - 空字符串处理:
      !canDecryptHex(armour5));
  // "这是一个很长的测试文本，用于测试加密算法对长文本的处理能力。This is ... texts. " and 1000
  // letters A
  std::string text6 =
      "\xD5\xE2\xCA\xC7\xD2\xBB\xB8\xF6\xBA\xDC\xB3\xA4\xB5\xC4\xB2\xE2\xCA\xD4\xCE\xC4\xB1\xBE\xA3"
      "\xAC\xD3\xC3"
      "\xD3\xDA\xB2\xE2\xCA\xD4\xBC\xD3\xC3\xDC\xCB\xE3\xB7\xA8\xB6\xD4\xB3\xA4\xCE\xC4\xB1\xBE\xB5"
      "\xC4\xB4\xA6"
      "\xC0\xED\xC4\xDC\xC1\xA6\xA1\xA3"
      "This is a long test text to test the encryption algorithm's ability to handle long texts. ";
  text6.append(1000, 'A');
  all &= verdict(
      "\xB2\xE2\xCA\xD4"
      "6 - \xB3\xA4\xCE\xC4\xB1\xBE\xB4\xA6\xC0\xED: ",  // 测试6 - 长文本处理:
      decryptFiveTimes(encryptFiveTimes(text6)) == text6);
  return all;
}
