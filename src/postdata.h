#pragma once
// The whole public API of the postdata library.

#include "postdata_version.h"

// Result model (namespace postdata, vexil::CTime)
#include "result_model/animation_data.h"
#include "result_model/cfd/chunked_list.h"
#include "result_model/cfd/gasflow_coll.h"
#include "result_model/energy_data.h"
#include "result_model/entity.h"
#include "result_model/fe_collections.h"
#include "result_model/generic_data.h"
#include "result_model/large_array.h"
#include "result_model/life_token.h"
#include "result_model/other_collections.h"
#include "result_model/plot_data.h"
#include "result_model/smart_ptr.h"
#include "result_model/time_unit.h"

// Loaders (namespace postdatareader)
#include "io/file_loader_error.h"
#include "loaders/curves/th_loader.h"
#include "loaders/file_loader.h"
#include "loaders/general/general_loader.h"
#include "loaders/hdf5/hdf5_loader.h"
#include "loaders/kn3/kn3_loader.h"

// Curve and channel sources, the plot-data builder and the CSV readers
#include "curve_readers/csv/csv_reader.h"
#include "curve_readers/csv/csv_wrapper.h"
#include "curve_readers/curve_source.h"
