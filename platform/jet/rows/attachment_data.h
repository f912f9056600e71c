// The bytes an attachment keeps in its FileData column (an OLE long value of
// the attachment column's hidden table):
//
//   offset | size | field
//   0      | u32  | storage: 0 stored as is, 1 deflated (a zlib stream follows)
//   4      | u32  | length of the block below once inflated
//   8      | …    | the block, deflated or not:
//            0    | u32  | length of this header, extension included
//            4    | u32  | 1
//            8    | u32  | characters of the extension, its NUL included
//            12   | …    | the extension in UTF-16LE, then NUL
//            hdr  | …    | the file's own bytes
//
// Access deflates most kinds of files and stores those already compressed
// (pictures, archives) as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/base/status.h"
#include "platform/jet/rows/long_value.h"

namespace zorpa::jet {

inline constexpr uint32_t kAttachmentStoredRaw = 0;
inline constexpr uint32_t kAttachmentDeflated = 1;
inline constexpr size_t kAttachmentOuterHeaderSize = 8;
inline constexpr size_t kAttachmentInnerFixedSize = 12;
// The largest file an attachment may hold: a long value's most, less the
// headers and room for any extension (255 characters).
inline constexpr uint64_t kLargestAttachedFile =
    kMaxLongValueLength - kAttachmentOuterHeaderSize - kAttachmentInnerFixedSize - 2 * 256;

struct AttachmentContent {
  std::u16string extension;       // "txt", as the header names it
  std::vector<uint8_t> file;      // the file's bytes, byte for byte
};

// The file an attachment holds. Fails with Corrupt, never more, on bytes that
// do not have the layout above or on a zlib stream that does not inflate to
// the length announced; the caller names the row and column.
Result<AttachmentContent> DecodeAttachmentData(Bytes file_data);

// Whether Access keeps a file of this extension deflated ("txt") or as it is
// ("jpg", "zip"): deflating what is already compressed gains nothing.
bool AttachmentIsDeflated(std::u16string_view extension);

// The FileData bytes of a file, deflated or not as AttachmentIsDeflated says.
Result<std::vector<uint8_t>> EncodeAttachmentData(const AttachmentContent& content);

}  // namespace zorpa::jet
