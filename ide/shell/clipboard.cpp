// The clipboard through wxClipboard: a composite data object of UTF-8 text
// and the column-block format.
#include "ide/shell/clipboard.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include "ide/editor/text_units.h"

namespace tv::ide::shell {

namespace {

// The column-block format: its data are the block's bytes.
class ColumnSelectData : public wxDataObjectSimple {
 public:
  explicit ColumnSelectData(std::string bytes = {})
      : wxDataObjectSimple(wxDataFormat(kColumnSelectFormat)), bytes_(std::move(bytes)) {}
  size_t GetDataSize() const override { return bytes_.size(); }
  bool GetDataHere(void* buf) const override {
    if (!bytes_.empty()) memcpy(buf, bytes_.data(), bytes_.size());
    return true;
  }
  bool SetData(size_t len, const void* buf) override {
    bytes_.assign(static_cast<const char*>(buf), len);
    return true;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace

std::string clipboard_utf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = utf8_sequence_length(bytes, at);
    const auto c = static_cast<unsigned char>(bytes[at]);
    if (n == 1 && c >= 0x80) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out.append(bytes, at, n);
    }
    at += n;
  }
  return out;
}

bool clipboard_put(const std::string& text, bool column) {
  wxClipboardLocker lock;
  if (!lock) return false;
  const std::string utf8 = clipboard_utf8(text);
  auto* composite = new wxDataObjectComposite;
  composite->Add(new wxTextDataObject(wxString::FromUTF8(utf8.data(), utf8.size())), true);
  if (column) composite->Add(new ColumnSelectData(utf8));
  return wxTheClipboard->SetData(composite);
}

bool clipboard_get(std::string* text, bool* column) {
  *column = false;
  wxClipboardLocker lock;
  if (!lock) return false;
  const wxDataFormat block(kColumnSelectFormat);
  if (wxTheClipboard->IsSupported(block)) {
    ColumnSelectData data;
    if (wxTheClipboard->GetData(data)) {
      *text = data.bytes();
      *column = true;
      return true;
    }
  }
  if (!wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && !wxTheClipboard->IsSupported(wxDF_TEXT)) return false;
  wxTextDataObject data;
  if (!wxTheClipboard->GetData(data)) return false;
  *text = data.GetText().utf8_string();
  return true;
}

}  // namespace tv::ide::shell
