#pragma once
// The whole public API of the postdata library.

#include "result_model/generic_data.h"
#include "result_model/entity.h"
#include "result_model/fe_collections.h"
#include "result_model/other_collections.h"
#include "result_model/animation_data.h"
#include "result_model/smart_ptr.h"
#include "result_model/time_unit.h"
#include "result_model/plot_data.h"
#include "result_model/energy_data.h"
#include "loaders/file_loader.h"
