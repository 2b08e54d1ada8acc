// Reader of one field-list file.
//
// Format: UTF-8 text, one field per line as "ACRONYM FID TYPE" separated by
// blanks or tabs. FID is a decimal signed 16-bit number; TYPE is a data-type
// name as hvn_type_name gives it ("INT32", "BUFFER_MAP") or its number 0..30.
// "#" starts a comment that runs to the end of the line; blank lines are
// ignored; a line may end in CR LF. Within one file a field id and an acronym
// each appear once.

#ifndef HVN_FIELDLISTFILE_H
#define HVN_FIELDLISTFILE_H

#include <string>
#include <string_view>
#include <vector>

#include "hvn/FidDict.h"

namespace HVN_DATADICTIONARY {

class FieldListFile {
public:
    // Reads every entry of the file at path, in file order. Throws
    // DictionaryException, with the path and the line number, when the file
    // cannot be opened or read, or a line is malformed or repeats a field id
    // or acronym; a relative path is named made absolute against the working
    // directory ("f" read in "/x" gives "/x/f", "../f" gives "/x/../f").
    static std::vector<FidDict> read(const std::string& path);

    // Parses text as the contents of a file named path (for messages).
    static std::vector<FidDict> parse(std::string_view text, const std::string& path);
};

}  // namespace HVN_DATADICTIONARY

#endif  // HVN_FIELDLISTFILE_H
