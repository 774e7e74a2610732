// A CSV writer: "," between fields, LF after each record, and a field
// quoted only when it holds a comma, a double quote, a CR or a LF (a double
// quote inside is then doubled). Output is buffered.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "export/output_file.h"

namespace export_ {

// The field as it stands in a record.
std::string csv_field(std::string_view value);

class CsvWriter {
public:
    explicit CsvWriter(OutputFile& file) : file_(file) {}

    Result<void> write_record(std::span<const std::string> fields);
    // Writes out what is buffered.
    Result<void> flush();

private:
    static constexpr std::size_t buffer_limit = 64 * 1024;

    OutputFile& file_;
    std::string buffer_;
};

}  // namespace export_
