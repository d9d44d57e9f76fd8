/*
 * Generates the member functions that read, write, validate and print rack and provider account
 * records from their header field lists.
 */
#include "ostrel/models/datacenters.h"

#include "ostrel/models/codec.h"

namespace ostrel::models {

// Nested records are reached through their own member functions, such as AppendJSON and FromValue,
// not their FieldsOf, so these lines need no particular order.
TOLV_MODEL_DEFINE(RackMetric)
TOLV_MODEL_DEFINE(DatacenterHeader)
TOLV_MODEL_DEFINE(NewDatacenter)
TOLV_MODEL_DEFINE(DatacenterChanges)
TOLV_MODEL_DEFINE(RackBasicInfo)
TOLV_MODEL_DEFINE(RackDebuggingKitFormation)
TOLV_MODEL_DEFINE(RackDebuggingKit)
TOLV_MODEL_DEFINE(ProviderAccountHeader)
TOLV_MODEL_DEFINE(ProviderAccountCredentials)
TOLV_MODEL_DEFINE(NewProviderAccount)
TOLV_MODEL_DEFINE(ProviderAccountRegionError)
TOLV_MODEL_DEFINE(ProviderAccountRegion)
TOLV_MODEL_DEFINE(Currency)
TOLV_MODEL_DEFINE(Price)
TOLV_MODEL_DEFINE(MemorySpec)
TOLV_MODEL_DEFINE(ProcessorSpec)
TOLV_MODEL_DEFINE(ProviderAccountSize)

}  // namespace ostrel::models
