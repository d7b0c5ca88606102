#pragma once

// The DIAdem recognition test (isDiademFile, isDiademFirstLine) as the loader's
// dispatch uses it; the reader itself is in diadem/.
#include "curve_readers/diadem/diadem_file.h"
