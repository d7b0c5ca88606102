#pragma once

#include <memory>
#include <string>

#include "io/text_scanner.h"
#include "result_model/generic_data.h"

// Energy and contact output: the generic time-history layout whose signal lines name the
// master and slave objects of each contact, regrouped per object with master-slave links.
namespace postdatareader {
namespace energy {

// True when one of the signal lines of the open file names master, slave, from and to
// (an energy group file, whatever its name). Leaves the file rewound.
bool isEnergyGroupFile(postdata::io::TextScanner& file);

// The energy data of the open file (groupFile: the energy-group form), or, when the file
// makes no master-slave link, its curves read as the generic layout. Throws
// ContentMismatch (1107) when the file has neither form, FileLoaderError when the
// regrouping would copy more than the file's size justifies.
std::unique_ptr<postdata::CDGenericData> readEnergyFile(postdata::io::TextScanner& file,
                                                        const std::string& desc,
                                                        const std::string& path, bool groupFile);

} // namespace energy
} // namespace postdatareader
