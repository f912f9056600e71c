#include "platform/jet/rows/attachment_data.h"

#include <algorithm>
#include <array>

#include <zlib.h>

#include "platform/jet/rows/long_value.h"

namespace zorpa::jet {
namespace {

// The most a deflate stream can grow by (about 1032 to 1, and the stream's
// own few bytes): a length announced beyond it is a lie, not a reason to
// reserve gigabytes.
constexpr uint64_t kMostInflatedPerByte = 1100;

Status Broken(const std::string& why) { return Status::Corrupt("pièce jointe illisible : " + why); }

Result<std::vector<uint8_t>> Inflate(Bytes deflated, uint32_t length) {
  if (uint64_t(length) > uint64_t(deflated.size()) * kMostInflatedPerByte + 64)
    return Broken("la longueur annoncée (" + std::to_string(length) + " octets) dépasse ce que ses " +
                  std::to_string(deflated.size()) + " octets compressés peuvent donner");
  std::vector<uint8_t> block(std::max<uint32_t>(length, 1));
  uLongf produced = length;
  int rc = ::uncompress(block.data(), &produced, deflated.data(), uLong(deflated.size()));
  if (rc != Z_OK) return Broken(std::string("données compressées invalides (zlib : ") + ::zError(rc) + ")");
  if (produced != length)
    return Broken("les données décompressées font " + std::to_string(produced) + " octets au lieu de " +
                  std::to_string(length));
  block.resize(length);
  return block;
}

Result<AttachmentContent> ParseBlock(Bytes block) {
  if (block.size() < kAttachmentInnerFixedSize) return Broken("en-tête tronqué");
  uint32_t header_length = U32(block, 0);
  uint32_t extension_chars = U32(block, 8);
  if (header_length > block.size() || header_length < kAttachmentInnerFixedSize)
    return Broken("longueur d'en-tête " + std::to_string(header_length) + " hors des " +
                  std::to_string(block.size()) + " octets");
  if (uint64_t(extension_chars) * 2 != header_length - kAttachmentInnerFixedSize)
    return Broken("l'extension ne remplit pas l'en-tête");
  AttachmentContent content;
  for (uint32_t i = 0; i < extension_chars; ++i) {
    char16_t c = char16_t(U16(block, kAttachmentInnerFixedSize + 2 * i));
    if (c == 0) break;
    content.extension.push_back(c);
  }
  content.file.assign(block.begin() + header_length, block.end());
  return content;
}

}  // namespace

Result<AttachmentContent> DecodeAttachmentData(Bytes file_data) {
  if (file_data.size() < kAttachmentOuterHeaderSize) return Broken("moins de 8 octets");
  uint32_t storage = U32(file_data, 0);
  uint32_t length = U32(file_data, 4);
  Bytes rest = file_data.subspan(kAttachmentOuterHeaderSize);
  if (storage == kAttachmentStoredRaw) {
    if (length != rest.size())
      return Broken("longueur annoncée " + std::to_string(length) + " pour " + std::to_string(rest.size()) +
                    " octets");
    return ParseBlock(rest);
  }
  if (storage != kAttachmentDeflated) return Broken("mode de stockage inconnu " + std::to_string(storage));
  if (length < kAttachmentInnerFixedSize) return Broken("en-tête tronqué");
  ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> block, Inflate(rest, length));
  return ParseBlock(block);
}

bool AttachmentIsDeflated(std::u16string_view extension) {
  static constexpr std::array<std::u16string_view, 19> kAlreadyCompressed = {
      u"jpg", u"jpeg", u"gif", u"png", u"tif", u"tiff", u"zip", u"gz", u"bz2", u"7z",
      u"rar", u"cab", u"mp3", u"mp4", u"avi", u"mov", u"wma", u"wmv", u"jpe"};
  std::u16string lower(extension);
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return std::find(kAlreadyCompressed.begin(), kAlreadyCompressed.end(), lower) == kAlreadyCompressed.end();
}

Result<std::vector<uint8_t>> EncodeAttachmentData(const AttachmentContent& content) {
  const uint64_t chars = content.extension.size() + 1;
  const uint64_t header_length = kAttachmentInnerFixedSize + 2 * chars;
  const uint64_t block_length = header_length + content.file.size();
  if (block_length > kMaxLongValueLength - kAttachmentOuterHeaderSize)
    return Status::InvalidArgument("pièce jointe trop grande : " + std::to_string(content.file.size()) + " octets");
  std::vector<uint8_t> block(block_length);
  PutU32(block.data(), uint32_t(header_length));
  PutU32(block.data() + 4, 1);
  PutU32(block.data() + 8, uint32_t(chars));
  for (size_t i = 0; i < content.extension.size(); ++i)
    PutU16(block.data() + kAttachmentInnerFixedSize + 2 * i, uint16_t(content.extension[i]));
  std::copy(content.file.begin(), content.file.end(), block.begin() + header_length);

  const bool deflate = AttachmentIsDeflated(content.extension);
  std::vector<uint8_t> out(kAttachmentOuterHeaderSize);
  PutU32(out.data(), deflate ? kAttachmentDeflated : kAttachmentStoredRaw);
  PutU32(out.data() + 4, uint32_t(block_length));
  if (!deflate) {
    out.insert(out.end(), block.begin(), block.end());
    return out;
  }
  uLongf room = ::compressBound(uLong(block_length));
  out.resize(kAttachmentOuterHeaderSize + room);
  int rc = ::compress2(out.data() + kAttachmentOuterHeaderSize, &room, block.data(), uLong(block_length),
                       Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) return Status::IoError(std::string("compression impossible (zlib : ") + ::zError(rc) + ")");
  out.resize(kAttachmentOuterHeaderSize + room);
  if (out.size() > kMaxLongValueLength)
    return Status::InvalidArgument("pièce jointe trop grande : " + std::to_string(content.file.size()) + " octets");
  return out;
}

}  // namespace zorpa::jet
