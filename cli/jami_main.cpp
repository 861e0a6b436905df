// jami: the library's keyless text cipher on the command line.
//
//   jami encrypt IN OUT | decrypt IN OUT | check FILE | armor | unarmor | selftest
//
// File paths go to the library's file operations unchanged. "-" stands for
// standard input or standard output; such transfers are done here in memory
// with the same envelope, the same checks and the same messages as the file
// operations. Exit status: 0 success, 1 refused, 2 wrong usage.
#include "gongjv/jami.h"
#include "gongjv/textout.h"
#include "files.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#ifndef JAMI_VERSION
#define JAMI_VERSION "unknown"
#endif

namespace {

// The file operations' refusal texts, GBK.
constexpr std::string_view kCannotOpenInput =
    "\xce\xde\xb7\xa8\xb4\xf2\xbf\xaa\xca\xe4\xc8\xeb\xce\xc4\xbc\xfe: ";  // 无法打开输入文件:
constexpr std::string_view kInputEmpty =
    "\xca\xe4\xc8\xeb\xce\xc4\xbc\xfe\xce\xaa\xbf\xd5";  // 输入文件为空
constexpr std::string_view kNotValid =
    "\xce\xc4\xbc\xfe\xbf\xc9\xc4\xdc\xd2\xd1\xb1\xbb\xb4\xdb\xb8\xc4\xbb\xf2"
    "\xb2\xbb\xca\xc7\xd3\xd0\xd0\xa7\xb5\xc4\xbc\xd3\xc3\xdc\xce\xc4\xbc\xfe";  // 文件可能已被篡改或不是有效的加密文件
constexpr std::string_view kCannotOpenOutput =
    "\xce\xde\xb7\xa8\xb4\xf2\xbf\xaa\xca\xe4\xb3\xf6\xce\xc4\xbc\xfe: ";  // 无法打开输出文件:
constexpr std::string_view kEncryptError =
    "\xbc\xd3\xc3\xdc\xce\xc4\xbc\xfe\xca\xb1\xb3\xf6\xb4\xed: ";  // 加密文件时出错:
constexpr std::string_view kDecryptError =
    "\xbd\xe2\xc3\xdc\xce\xc4\xbc\xfe\xca\xb1\xb3\xf6\xb4\xed: ";  // 解密文件时出错:

constexpr int kOk = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

constexpr std::string_view kHelp =
    "jami " JAMI_VERSION
    " - the jichuan text cipher on the command line\n"
    "\n"
    "Usage:\n"
    "  jami encrypt IN OUT   write the cipher envelope of IN to OUT\n"
    "  jami decrypt IN OUT   check the envelope in IN and write its text to OUT\n"
    "  jami check FILE       exit 0 if FILE is a valid encrypted file, 1 if not\n"
    "  jami armor            bytes on stdin -> hex armour and one line feed on stdout\n"
    "  jami unarmor          hex armour on stdin -> the original bytes on stdout\n"
    "  jami selftest         run the cipher's built-in self-test\n"
    "  jami --help           show this text\n"
    "  jami --version        show the version\n"
    "\n"
    "A '-' in place of IN, OUT or FILE means standard input or standard output.\n"
    "Exit status: 0 success, 1 refused (the reason is on stderr), 2 wrong usage.\n"
    "\n"
    "WARNING: the cipher is keyless. It hides text from casual eyes and detects\n"
    "tampering, but anyone with this program can decrypt. For secrecy use a real\n"
    "cipher.\n";

bool is_std_stream(std::string_view path) { return path == "-"; }

// Prints one refusal line on stderr (converted for the console) and flushes.
void refuse(std::string_view text, std::string_view detail = {}) {
  std::cerr << text << detail << std::endl;
}

// Prints a one-line usage hint and answers the usage status.
int usage_error(std::string_view what) {
  std::cerr << "jami: " << what << "; try 'jami --help'" << std::endl;
  return kUsage;
}

// Switches standard input and output to raw bytes (no line-end translation).
void binary_std_streams() {
#ifdef _WIN32
  std::fflush(stdout);
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

// Everything a C stream yields up to its end. As in the library's file
// operations, a read error ends the content: whatever was read counts.
std::string read_stream(std::FILE* f) {
  std::string out;
  std::vector<char> buf(1 << 16);
  for (;;) {
    std::size_t n = std::fread(buf.data(), 1, buf.size(), f);
    out.append(buf.data(), n);
    if (n < buf.size()) return out;
  }
}

// The whole content of a file, or of standard input for "-". False when the
// file cannot be opened.
bool read_input(const std::string& path, std::string& out) {
  if (is_std_stream(path)) {
    out = read_stream(stdin);
    return true;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out = read_stream(f);
  std::fclose(f);
  return true;
}

// Writes bytes to standard output and flushes; false on a write error.
bool write_stdout(std::string_view bytes) {
  std::size_t n = std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  return std::fflush(stdout) == 0 && n == bytes.size();
}

// Writes the result to OUT: standard output for "-", otherwise the file.
// Prints the refusal and answers false when it cannot be written; a failure
// after the file was opened is thrown, as in the library.
bool write_output(const std::string& path, std::string_view bytes) {
  if (is_std_stream(path)) {
    if (write_stdout(bytes)) return true;
    refuse("jami: cannot write to standard output");
    return false;
  }
  if (gongjv::jami_detail::replace_file(path, bytes.data(), bytes.size())) return true;
  refuse(kCannotOpenOutput, path);
  return false;
}

// encrypt IN OUT with at least one of them "-": the file operation's steps.
int encrypt_streams(const std::string& in, const std::string& out) {
  try {
    std::string plain;
    if (!read_input(in, plain)) {
      refuse(kCannotOpenInput, in);
      return kRefused;
    }
    if (plain.empty()) {
      refuse(kInputEmpty);
      return kRefused;
    }
    return write_output(out, jami::encryptFiveTimes(plain)) ? kOk : kRefused;
  } catch (const std::exception& e) {
    refuse(kEncryptError, e.what());
    return kRefused;
  }
}

// decrypt IN OUT with at least one of them "-": the file operation's steps.
int decrypt_streams(const std::string& in, const std::string& out) {
  try {
    std::string envelope;
    if (!read_input(in, envelope)) {
      refuse(kCannotOpenInput, in);
      return kRefused;
    }
    if (envelope.empty()) {
      refuse(kInputEmpty);
      return kRefused;
    }
    std::string plain = jami::decryptFiveTimes(envelope);
    if (plain.empty()) {
      refuse(kNotValid);
      return kRefused;
    }
    return write_output(out, plain) ? kOk : kRefused;
  } catch (const std::exception& e) {
    refuse(kDecryptError, e.what());
    return kRefused;
  }
}

int cmd_encrypt(const std::string& in, const std::string& out) {
  if (!is_std_stream(in) && !is_std_stream(out)) return jami::encryptFile(in, out) ? kOk : kRefused;
  binary_std_streams();
  return encrypt_streams(in, out);
}

int cmd_decrypt(const std::string& in, const std::string& out) {
  if (!is_std_stream(in) && !is_std_stream(out)) return jami::decryptFile(in, out) ? kOk : kRefused;
  binary_std_streams();
  return decrypt_streams(in, out);
}

// Silent on success; on failure one line on stderr saying why, with the
// texts the file operations use for the same cause.
int cmd_check(const std::string& path) {
  if (is_std_stream(path)) {
    binary_std_streams();
    const std::string envelope = read_stream(stdin);
    if (envelope.empty()) {
      refuse(kInputEmpty);
      return kRefused;
    }
    if (jami::decryptFiveTimes(envelope).empty()) {
      refuse(kNotValid);
      return kRefused;
    }
    return kOk;
  }
  if (jami::isEncryptedFileValid(path)) return kOk;
  // The library only answers yes or no; look at the file to say why.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    refuse(kCannotOpenInput, path);
  } else {
    bool empty = std::fgetc(f) == EOF;
    std::fclose(f);
    refuse(empty ? kInputEmpty : kNotValid);
  }
  return kRefused;
}

// Bytes on stdin to hex armour plus one line feed on stdout.
int cmd_armor() {
  binary_std_streams();
  const std::string plain = read_stream(stdin);
  // The armour of the empty text does not decipher, so refuse it here.
  if (plain.empty()) {
    refuse(kInputEmpty);
    return kRefused;
  }
  return write_output("-", jami::encryptToHex(plain) + "\n") ? kOk : kRefused;
}

// Hex armour on stdin (one trailing "\n" or "\r\n" allowed) to its bytes.
int cmd_unarmor() {
  binary_std_streams();
  std::string armour = read_stream(stdin);
  if (armour.ends_with("\r\n")) {
    armour.resize(armour.size() - 2);
  } else if (armour.ends_with('\n')) {
    armour.pop_back();
  }
  if (armour.empty()) {
    refuse(kInputEmpty);
    return kRefused;
  }
  if (!jami::canDecryptHex(armour)) {
    refuse(kNotValid);
    return kRefused;
  }
  return write_output("-", jami::decryptFromHex(armour)) ? kOk : kRefused;
}

int run(const std::vector<std::string>& args) {
  if (args.empty()) return usage_error("missing command");
  const std::string& cmd = args[0];
  const std::size_t operands = args.size() - 1;

  auto want = [&](std::size_t n, std::string_view shape) {
    if (operands == n) return true;
    usage_error("usage: jami " + std::string(shape));
    return false;
  };

  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    if (!want(0, cmd)) return kUsage;
    std::cout << kHelp << std::flush;
    return kOk;
  }
  if (cmd == "--version") {
    if (!want(0, "--version")) return kUsage;
    std::cout << "jami " JAMI_VERSION "\n" << std::flush;
    return kOk;
  }
  if (cmd == "encrypt") return want(2, "encrypt IN OUT") ? cmd_encrypt(args[1], args[2]) : kUsage;
  if (cmd == "decrypt") return want(2, "decrypt IN OUT") ? cmd_decrypt(args[1], args[2]) : kUsage;
  if (cmd == "check") return want(1, "check FILE") ? cmd_check(args[1]) : kUsage;
  if (cmd == "armor") return want(0, "armor < IN > OUT") ? cmd_armor() : kUsage;
  if (cmd == "unarmor") return want(0, "unarmor < IN > OUT") ? cmd_unarmor() : kUsage;
  if (cmd == "selftest") {
    if (!want(0, "selftest")) return kUsage;
    bool passed = jami::test();
    std::cout << std::flush;
    return passed ? kOk : kRefused;
  }
  return usage_error("unknown command '" + cmd + "'");
}

}  // namespace

int main(int argc, char** argv) {
  gongjv::install_console_text();
  return run(std::vector<std::string>(argv + 1, argv + argc));
}
