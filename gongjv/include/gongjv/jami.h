/// @file jami.h
/// @brief jami: a keyless text cipher.
///
/// Five reversible byte layers, five rounds with a checksum byte each, a leading
/// round-count byte (the envelope), a hexadecimal text form of the envelope (the
/// armour), a text holder, a self-test and whole-file encryption. All byte
/// strings may hold zero bytes. The cipher is keyless: it hides text from casual
/// eyes and detects damage, but keeps nothing secret.
///
/// Cost: every operation on a text is linear in its length; those returning a
/// string allocate one result of about the output's size (the armour is twice
/// the envelope's length). The fused round kernels use the widest instruction
/// set the processor has.
///
/// The class is declared in `namespace gongjv`; unless `GONGJV_NO_GLOBAL_NAMES`
/// is defined before the first gongjv header is included, a using-declaration
/// makes it reachable as `jami` too.
///
/// Glossary (see console.h for the toolkit's names):
///
/// | name      | pinyin         | 中文       | English                                          |
/// |-----------|----------------|------------|--------------------------------------------------|
/// | jami      | jiāmì          | 加密       | encryption (the cipher; spelt without the i)     |
/// | jiami     | jiāmì          | 加密       | encrypt (to armour)                              |
/// | jiemi     | jiěmì          | 解密       | decrypt (from armour)                            |
/// | pdjiemi   | pànduàn jiěmì  | 判断解密   | tell whether it decrypts                         |
/// | _zj       | zìjǐ           | 自己       | itself: in place, replacing the object's text    |
///
/// `_zj` means something else in console.h: 居中 (jūzhōng, "centred"), as in
/// ydgb_zj and pddj_zj.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace gongjv {

/// @brief The jami cipher: static operations on byte strings, and a text holder
/// whose members encrypt and decrypt its text as armour.
class jami {
 public:
  /// Mask of layer 1 (XORed into every byte after its rotation).
  static constexpr std::uint8_t layer1_mask = 0xA5;
  /// Mask of layer 3 (XORed into every byte after the S-box and rotation).
  static constexpr std::uint8_t layer3_mask = 0x3C;

  /// Creates an object holding an empty text.
  jami() = default;
  /// Creates an object holding the given text (moved in; no copy).
  explicit jami(std::string text) : text_(std::move(text)) {}

  /// Returns the object's text. Cost: O(1), no copy.
  const std::string& text() const { return text_; }
  /// Replaces the object's text (moved in; no copy).
  void set_text(std::string text) { text_ = std::move(text); }

  /// @name Layers
  /// The plain definition of the cipher, one layer at a time; the rounds below
  /// run fused kernels that give the same bytes. Each returns a new string of the
  /// input's length (layer 5: one byte longer or shorter). Cost: O(n).
  /// @{

  /// Layer 1: per byte rotate right by 1, XOR layer1_mask and the position's low
  /// 8 bits (the inverse when `!encrypt`). Errors: none.
  static std::string layer1_bitwise(const std::string& data, bool encrypt);
  /// Layer 2: reverses the byte order (its own inverse; the flag is ignored). Errors: none.
  static std::string layer2_permutation(const std::string& data, bool encrypt);
  /// Layer 3: per byte AES S-box, rotate left by 2, XOR layer3_mask (the inverse
  /// when `!encrypt`). Errors: none.
  static std::string layer3_sbox(const std::string& data, bool encrypt);
  /// Layer 4: prefix-XOR chain forward, or undoes it when `!encrypt`. Errors: none.
  static std::string layer4_diffusion(const std::string& data, bool encrypt);
  /// Layer 5: appends the XOR of all bytes, or checks and drops it when `!encrypt`.
  /// @throws std::runtime_error "Checksum verification failed" on a mismatch.
  static std::string layer5_checksum(const std::string& data, bool encrypt);
  /// @}

  /// @name Rounds and the envelope
  /// @{

  /// One encryption round (layers 1..5); the result is one byte longer, empty
  /// for empty. Errors: none. Cost: O(n).
  static std::string encryptOnce(const std::string& data);
  /// One decryption round (layers 5..1), one byte shorter.
  /// @throws std::runtime_error on a checksum mismatch. Cost: O(n).
  static std::string decryptOnce(const std::string& data);
  /// Builds the envelope: five rounds and a leading round-count byte 5 (six bytes
  /// longer than the text; the single byte 5 for an empty text). Errors: none
  /// (std::bad_alloc when memory runs out). Cost: O(n), one result; texts from
  /// 32 KiB to 16 MiB use a scratch buffer of their size that stays with the
  /// calling thread for reuse.
  static std::string encryptFiveTimes(const std::string& data);
  /// Reads an envelope back into the plain text. Errors: empty on any failure (not
  /// an envelope, a checksum that fails, no memory); never throws. Cost: O(n).
  static std::string decryptFiveTimes(const std::string& data);
  /// @}

  /// @name Hexadecimal armour
  /// @{

  /// Writes bytes as upper-case hexadecimal, two digits per byte. Errors: none.
  /// Cost: O(n), a result of 2n bytes.
  static std::string toHex(const std::string& data);
  /// Reads hexadecimal (either case). Errors: empty when the length is odd or any
  /// character is not a digit. Cost: O(n).
  static std::string fromHex(const std::string& hex);
  /// Tells whether hex armour deciphers to a non-empty text. Errors: false for
  /// anything else; never throws. Cost: O(n), a decoded copy and the text.
  static bool canDecryptHex(const std::string& hex);
  /// Returns the hex armour of the text's envelope. Errors: none. Cost: O(n).
  static std::string encryptToHex(const std::string& data);
  /// Returns the plain text of hex armour. Errors: empty when it is not
  /// decryptable; never throws. Cost: O(n).
  static std::string decryptFromHex(const std::string& hex);
  /// @}

  /// @name The text holder
  /// The members read or replace the object's text, or take a text of their own.
  /// Cost: as encryptToHex / decryptFromHex.
  /// @{

  /// Returns the armour of the object's text.
  std::string jiami() const;
  /// Returns the armour of the given text.
  std::string jiami(std::string text) const;
  /// Replaces the object's text with its armour (`_zj`: in place).
  void jiami_zj();
  /// Tells whether the object's text is decryptable armour. Errors: false otherwise.
  bool pdjiemi() const;
  /// Tells whether the given text is decryptable armour. Errors: false otherwise.
  bool pdjiemi(std::string text) const;
  /// Returns the decrypted object's text.
  /// Errors: ends the process with EXIT_FAILURE when it is not decryptable (ask
  /// pdjiemi first, or use decryptFromHex, which answers empty).
  std::string jiemi() const;
  /// Returns the decrypted given text. Errors: as jiemi().
  std::string jiemi(std::string text) const;
  /// Replaces the object's text with its decryption (`_zj`: in place).
  /// Errors: as jiemi(); the text is unchanged up to the end of the process.
  void jiemi_zj();
  /// @}

  /// Runs the six built-in checks, prints a heading and one verdict line each on
  /// std::cout (GBK text). @return true when all pass. Cost: a few short texts
  /// and one of 1 KiB.
  static bool test();

  /// @name Files
  /// Whole files, in bounded memory whatever their size: an input is read in
  /// windows where it lies (a regular file) and the output is written to a
  /// private temporary that replaces the output path only when complete, so a
  /// refusal or a signal leaves nothing behind. The same path as input and output
  /// is encrypted or decrypted in place. Paths only: "-" is a file of that
  /// name; gongjv/jami_io.h reaches standard input and output
  /// (`jami_io::endpoint::descriptor(0)`, `(1)`, or the std::istream forms).
  /// @{

  /// Writes the envelope of the input file to the output file.
  /// @return false on refusal (the input cannot be read, the output cannot be
  /// written), with one line on standard error naming it. Cost: O(n) time; memory
  /// bounded by a few windows, not the file's size.
  static bool encryptFile(const std::string& inputPath, const std::string& outputPath);
  /// Writes the plain text of an encrypted input file to the output file.
  /// @return false on refusal (as encryptFile, or the input is no valid envelope),
  /// with one line on standard error; the output is then left as it was.
  /// Cost: as encryptFile; a regular input file is read in small windows, not held.
  static bool decryptFile(const std::string& inputPath, const std::string& outputPath);
  /// Tells, silently, whether the file is an envelope that deciphers to a
  /// non-empty text (read as decryptFile does). Errors: false for an unreadable
  /// file; never prints or throws. Cost: O(n) time, bounded memory.
  static bool isEncryptedFileValid(const std::string& path);
  /// @}

 private:
  std::string text_;
};

}  // namespace gongjv

#ifndef GONGJV_NO_GLOBAL_NAMES
// The cipher's class, unqualified (define GONGJV_NO_GLOBAL_NAMES to leave it out).
using gongjv::jami;
#endif
