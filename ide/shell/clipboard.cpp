// The clipboard through wxClipboard: a composite data object of UTF-8 text
// and the column-block format.
#include "ide/shell/clipboard.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <cstring>
#include <string>

namespace tv::ide::shell {

namespace {

// The column-block format; its data are the block's UTF-8 bytes.
class ColumnSelectData : public wxDataObjectSimple {
 public:
  explicit ColumnSelectData(std::string bytes = {})
      : wxDataObjectSimple(wxDataFormat(kColumnSelectFormat)), bytes_(std::move(bytes)) {}
  size_t GetDataSize() const override { return bytes_.size(); }
  bool GetDataHere(void* buf) const override {
    if (!bytes_.empty()) std::memcpy(buf, bytes_.data(), bytes_.size());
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

void WxClipboard::set(const EditClipData& data) {
  wxClipboardLocker lock;
  if (!lock) return;
  if (data.text.empty()) {
    wxTheClipboard->Clear();
    return;
  }
  auto* composite = new wxDataObjectComposite;
  composite->Add(new wxTextDataObject(wxString::FromUTF8(data.text.data(), data.text.size())), true);
  if (data.column) composite->Add(new ColumnSelectData(data.text));
  (void)wxTheClipboard->SetData(composite);
}

bool WxClipboard::has_text() const {
  wxClipboardLocker lock;
  if (!lock) return false;
  return wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT) ||
         wxTheClipboard->IsSupported(wxDataFormat(kColumnSelectFormat));
}

bool WxClipboard::get(EditClipData* out) {
  wxClipboardLocker lock;
  if (!lock) return false;
  const wxDataFormat block(kColumnSelectFormat);
  if (wxTheClipboard->IsSupported(block)) {
    ColumnSelectData data;
    if (wxTheClipboard->GetData(data)) {
      out->text = data.bytes();
      out->column = true;
      return true;
    }
  }
  if (!wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && !wxTheClipboard->IsSupported(wxDF_TEXT)) return false;
  wxTextDataObject data;
  if (!wxTheClipboard->GetData(data)) return false;
  out->text = data.GetText().utf8_string();
  out->column = false;
  return true;
}

}  // namespace tv::ide::shell
