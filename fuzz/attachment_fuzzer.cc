// The FileData bytes of an attachment, as a hostile file may hold them: the
// decoder gives a file or a status, never a crash or an allocation of what
// the bytes announce, and a file it gives is encoded back to bytes that decode
// to the same file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/jet/rows/attachment_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorpa;
  jet::Result<jet::AttachmentContent> content = jet::DecodeAttachmentData(jet::Bytes(data, size));
  if (!content.ok()) return 0;
  jet::Result<std::vector<uint8_t>> again = jet::EncodeAttachmentData(*content);
  if (!again.ok()) return 0;
  jet::Result<jet::AttachmentContent> back = jet::DecodeAttachmentData(*again);
  if (!back.ok() || back->file != content->file || back->extension != content->extension) std::abort();
  return 0;
}
