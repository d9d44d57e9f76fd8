// Every record of the platform's REST API, with its JSON writing and
// reading, Validate and byte form.
#pragma once

#include "ostrel/models/common.h"
#include "ostrel/models/datacenters.h"
#include "ostrel/models/environments.h"
#include "ostrel/models/services.h"
#include "ostrel/models/stacks.h"
