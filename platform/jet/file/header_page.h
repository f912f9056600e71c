// Page 0: the database header. Tells the version, the code page and sort
// order, and whether the file is password-protected or encoded.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/jet/base/format.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

// Which engine wrote the file, as far as it shows in the header: the files of
// Access 2007 and later (.accdb, « Standard ACE DB ») keep Jet 4's pages,
// adding column kinds and key rules of their own.
enum class FileEngine : uint8_t { kJet, kAce };

struct HeaderPage {
  JetVersion version = JetVersion::kJet4;  // the page layout: ACE files have Jet 4's
  FileEngine engine = FileEngine::kJet;
  // The byte at 0x14: 0 Jet 3, 1 Jet 4; for ACE 2 (2007), 3 (2010), 5 (2016),
  // 6 (2019), as the features used call for them. The bytes after it are
  // not part of it (Access 2010 leaves 01 at 0x15).
  uint32_t version_number = 1;
  // An ACE version newer than the ones known: its pages are read as Jet 4's,
  // but features this engine does not know may lie in them, so it is not
  // written.
  bool newer_than_known = false;
  uint16_t code_page = 1252;
  uint16_t sort_order = 0x0409;
  uint8_t sort_version = 0;
  // Jet 4: the value at 0x6A, which tells apart the engine that created (or
  // last compacted) the file; 4518 for Access 2007 and later.
  uint16_t engine_stamp = 0;
  uint32_t encoding_key = 0;   // non-zero: pages 1.. are RC4-encoded (Jet); ACE: encrypted
  bool has_password = false;
  double creation_date = 0;    // Jet 4 only

  bool ace() const { return engine == FileEngine::kAce; }
};

// Where the header's fields lie. From kHeaderMaskStart on, format.header_mask_length
// bytes are stored masked (ToggleHeaderMask); the offsets below that fall in
// that region are those of the unmasked bytes. The reader and the maker of
// new files both take them from here.
inline constexpr size_t kHeaderMagicOffset = 0x04;  // "Standard Jet DB\0" or "Standard ACE DB\0"
inline constexpr size_t kHeaderMagicSize = 16;
inline constexpr size_t kHeaderVersionOffset = 0x14;  // 0 Jet 3, 1 Jet 4, 2.. ACE
inline constexpr uint32_t kNewestKnownAceVersion = 6;  // Access 2019
inline constexpr size_t kHeaderMaskStart = 0x18;
inline constexpr size_t kHeaderCodePageOffset = 0x3C;
inline constexpr size_t kHeaderEncodingKeyOffset = 0x3E;
inline constexpr size_t kHeaderPasswordOffset = 0x42;  // Jet 3: 20 bytes; Jet 4: 40, masked again by the creation date
inline constexpr size_t kJet3PasswordSize = 20;
inline constexpr size_t kJet4PasswordSize = 40;
inline constexpr size_t kJet3SortOrderOffset = 0x3A;
inline constexpr size_t kJet4EngineStampOffset = 0x6A;
inline constexpr size_t kJet4SortOrderOffset = 0x6E;
inline constexpr size_t kJet4SortVersionOffset = 0x71;
inline constexpr size_t kJet4CreationDateOffset = 0x72;  // f64
inline constexpr size_t kCommitBytesSize = 512;          // the last bytes of page 0
// ACE: where an encrypted file keeps the description of its encryption
// (provider, key size, salt…); zero in a file that is not encrypted.
inline constexpr size_t kAceEncryptionHeaderOffset = 0x299;

// Bytes needed to decide the version before the page size is known.
inline constexpr size_t kHeaderProbeSize = kHeaderMaskStart + 128;

// Writes the bytes that name the file a Jet database of `version` (type 0,
// mark, magic, version) into a page-0 buffer of at least kHeaderMaskStart bytes.
void WriteHeaderIdentity(JetVersion version, std::span<uint8_t> page0);

// The same for an .accdb (« Standard ACE DB », Jet 4's pages) whose version
// byte is `version_number` (2 for Access 2007, 3 for 2010…).
void WriteAceHeaderIdentity(uint32_t version_number, std::span<uint8_t> page0);

// Parses the first bytes of the file (at least kHeaderProbeSize).
Result<HeaderPage> ParseHeaderPage(std::span<const uint8_t> page0);

// Unmasks (or masks: the operation is its own inverse) the header's masked region in place.
void ToggleHeaderMask(JetVersion version, std::span<uint8_t> page0);

}  // namespace zorpa::jet
