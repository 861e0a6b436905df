// jami: a keyless text cipher. Five reversible byte layers, five rounds with a
// checksum byte each, a leading round-count byte (the envelope), a hexadecimal
// text form of the envelope (the armour), a text holder, a self-test and
// whole-file encryption. All byte strings may hold zero bytes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

class jami {
 public:
  // Mask of layer 1 (XORed into every byte after its rotation).
  static constexpr std::uint8_t layer1_mask = 0xA5;
  // Mask of layer 3 (XORed into every byte after the S-box and rotation).
  static constexpr std::uint8_t layer3_mask = 0x3C;

  // Creates an object holding an empty text.
  jami() = default;
  // Creates an object holding the given text.
  explicit jami(std::string text) : text_(std::move(text)) {}

  // Returns the object's text.
  const std::string& text() const { return text_; }
  // Replaces the object's text.
  void set_text(std::string text) { text_ = std::move(text); }

  // Layer 1: per byte rotate right by 1, XOR layer1_mask and the position's low 8 bits (inverse
  // when !encrypt).
  static std::string layer1_bitwise(const std::string& data, bool encrypt);
  // Layer 2: reverses the byte order (the flag is ignored).
  static std::string layer2_permutation(const std::string& data, bool encrypt);
  // Layer 3: per byte AES S-box, rotate left by 2, XOR layer3_mask (inverse when !encrypt).
  static std::string layer3_sbox(const std::string& data, bool encrypt);
  // Layer 4: prefix-XOR chain forward, or undoes it when !encrypt.
  static std::string layer4_diffusion(const std::string& data, bool encrypt);
  // Layer 5: appends the XOR of all bytes, or checks and drops it (throws std::runtime_error on
  // mismatch).
  static std::string layer5_checksum(const std::string& data, bool encrypt);

  // One encryption round (layers 1..5); the result is one byte longer, empty for empty.
  static std::string encryptOnce(const std::string& data);
  // One decryption round (layers 5..1); throws std::runtime_error on a checksum mismatch.
  static std::string decryptOnce(const std::string& data);
  // Builds the envelope: five rounds and a leading round-count byte 5. (Texts from 32 KiB to
  // 16 MiB use a scratch buffer of their size that stays with the calling thread for reuse.)
  static std::string encryptFiveTimes(const std::string& data);
  // Reads an envelope back into the plain text; empty on any failure.
  static std::string decryptFiveTimes(const std::string& data);

  // Writes bytes as upper-case hexadecimal, two digits per byte.
  static std::string toHex(const std::string& data);
  // Reads hexadecimal (either case); empty when the length is odd or any character is not a digit.
  static std::string fromHex(const std::string& hex);
  // Tells whether hex armour deciphers to a non-empty text.
  static bool canDecryptHex(const std::string& hex);
  // Returns the hex armour of the text's envelope.
  static std::string encryptToHex(const std::string& data);
  // Returns the plain text of hex armour, or empty when it is not decryptable.
  static std::string decryptFromHex(const std::string& hex);

  // Returns the armour of the object's text.
  std::string jiami() const;
  // Returns the armour of the given text.
  std::string jiami(std::string text) const;
  // Replaces the object's text with its armour.
  void jiami_zj();
  // Tells whether the object's text is decryptable armour.
  bool pdjiemi() const;
  // Tells whether the given text is decryptable armour.
  bool pdjiemi(std::string text) const;
  // Returns the decrypted object's text; ends the process with EXIT_FAILURE when not decryptable.
  std::string jiemi() const;
  // Returns the decrypted given text; ends the process with EXIT_FAILURE when not decryptable.
  std::string jiemi(std::string text) const;
  // Replaces the object's text with its decryption; ends the process with EXIT_FAILURE when not
  // decryptable.
  void jiemi_zj();

  // Runs the six built-in checks, prints a heading and one verdict line each; true when all pass.
  static bool test();

  // Writes the envelope of the input file to the output file; false (and one line on stderr) on
  // refusal.
  static bool encryptFile(const std::string& inputPath, const std::string& outputPath);
  // Writes the plain text of an encrypted input file to the output file; false (and one line on
  // stderr) on refusal. A regular input file is read in small windows, not held.
  static bool decryptFile(const std::string& inputPath, const std::string& outputPath);
  // Tells, silently, whether the file is an envelope that deciphers to a non-empty text (read as
  // decryptFile does).
  static bool isEncryptedFileValid(const std::string& path);

 private:
  std::string text_;
};
