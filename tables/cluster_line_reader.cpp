// Lines of a user channel or a DATA text for the cluster imports.
#include "tables/cluster_line_reader.h"

#include "runtime/channel_open.h"
#include "runtime/descriptor.h"
#include "runtime/status_codes.h"
#include "tables/channel_link.h"
#include "tables/cluster_io.h"

namespace tv::tables {

LineReader::LineReader(int32_t channel, std::string_view data) : channel_(channel), data_(data) {}

int LineReader::next(std::string_view& line) {
  if (channel_ < 0) {
    if (at_ >= data_.size()) return status::EOFINP;
    size_t end = data_.find_first_of("\r\n", at_);
    if (end == std::string_view::npos) end = data_.size();
    line = data_.substr(at_, end - at_);
    at_ = end;
    if (at_ < data_.size() && data_[at_] == '\r') ++at_;
    if (at_ < data_.size() && data_[at_] == '\n' && (at_ == end || data_[at_ - 1] == '\r')) ++at_;
    return 0;
  }
  int lun = -1;
  if (const int st = channel_link::user_channel_lun(channel_, &lun); st != 0) return st;
  // One byte more than the longest line taken tells a longer line apart.
  if (buffer_.empty()) buffer_.resize(static_cast<size_t>(kImportLineRoom) + 1);
  runtime::DESC_S d;
  runtime::descriptor_init(&d);
  runtime::str$set_text(&d, static_cast<int32_t>(buffer_.size()), buffer_.data());
  int32_t length = 0;
  const int st = runtime::lun$read(&length, lun, &d);
  if (st != 0) return st;
  if (length > kImportLineRoom) return status::STROVF;
  line = std::string_view(buffer_.data(), static_cast<size_t>(length < 0 ? 0 : length));
  return 0;
}

int LineReader::report(int status, int32_t line, std::string& error_text) const {
  if (status == status::STROVF) error_text = "Row " + std::to_string(line) + " -- line too long";
  return status;
}

}  // namespace tv::tables
