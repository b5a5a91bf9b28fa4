#pragma once
// An RFC 4180 reader for the tests of the CSV exports: rows of cells, quoted cells with their
// quotes doubled, rows ended by '\n' (a '\r' before it stays in the last cell).

#include <string>
#include <vector>

namespace CsvTestSupport {

struct CsvText {
    std::vector<std::vector<std::string>> rows;
    // The text ends with a line end outside quotes: no row is cut.
    bool whole = true;
};

inline CsvText ReadCsv(const std::string& text)
{
    CsvText csv;
    std::vector<std::string> row;
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(cell);
            cell.clear();
        } else if (c == '\n') {
            row.push_back(cell);
            csv.rows.push_back(row);
            row.clear();
            cell.clear();
        } else {
            cell += c;
        }
    }
    csv.whole = !quoted && row.empty() && cell.empty();
    return csv;
}

} // namespace CsvTestSupport
