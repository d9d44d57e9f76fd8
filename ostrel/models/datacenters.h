// Records of racks (datacenters in the API) and provider accounts.
#pragma once

#include "ostrel/models/common.h"

namespace ostrel::models {

// Usage figures of a rack: CPU in thousandths of a core, memory in megabytes.
#define TOLV_FIELDS_RackMetric(F)        \
  F(int64_t, CPUTotal, "cpuTotal")       \
  F(int64_t, CPUUsage, "cpuUsage")       \
  F(int64_t, MemoryTotal, "memoryTotal") \
  F(int64_t, MemoryUsage, "memoryUsage")
TOLV_MODEL(RackMetric);

// A rack as the server reports it.
#define TOLV_FIELDS_DatacenterHeader(F)                                       \
  F(std::string, ID, "id")                                                    \
  F(Opt<RackMetric>, LastMetric, "lastMetric")                                \
  F(std::string, Name, "name")                                                \
  F(std::string, ProviderAccountID, "providerAccountId")                      \
  F(std::string, ProviderRegion, "providerRegion")                            \
  F(std::string, ProviderVendor, "providerVendor")                            \
  F(bool, PublicMarket, "publicMarket")                                       \
  F(Opt<std::string>, RecommendedRuntimeVersion, "recommendedRuntimeVersion") \
  F(std::string, RuntimeVersion, "runtimeVersion")                            \
  F(std::string, SizeName, "sizeName")                                        \
  F(std::string, Status, "status")                                            \
  F(std::string, StatusDetail, "statusDetail")                                \
  F(std::string, SwitchingStatus, "switchingStatus")                          \
  F(std::string, SwitchingStatusDetail, "switchingStatusDetail")
TOLV_MODEL(DatacenterHeader);

// Body of a rack's creation; the identifier travels in the path.
#define TOLV_FIELDS_NewDatacenter(F)                     \
  F(std::string, Name, "name")                           \
  F(std::string, ProviderAccountID, "providerAccountId") \
  F(std::string, Region, "region")                       \
  F(std::string, Size, "size")
TOLV_MODEL(NewDatacenter);

// Body of a rack's update; each field present only when it changes.
#define TOLV_FIELDS_DatacenterChanges(F)                \
  F(Opt<std::string>, RuntimeVersion, "runtimeVersion") \
  F(Opt<std::string>, SizeName, "sizeName")
TOLV_MODEL(DatacenterChanges);

// A short description of a rack inside a service instance.
#define TOLV_FIELDS_RackBasicInfo(F)               \
  F(std::string, ID, "id")                         \
  F(std::string, Name, "name")                     \
  F(std::string, ProviderRegion, "providerRegion") \
  F(std::string, ProviderVendor, "providerVendor") \
  F(bool, PublicMarket, "publicMarket")
TOLV_MODEL(RackBasicInfo);

// The material of one formation of a rack; the two files in standard Base64.
#define TOLV_FIELDS_RackDebuggingKitFormation(F)                 \
  F(std::string, KubeConfig, "kubeConfig", Secret)               \
  F(std::string, MainHostname, "mainHostname")                   \
  F(std::string, MainSSHPrivateKey, "mainSSHPrivateKey", Secret) \
  F(RackFormationStage, Stage, "stage")
TOLV_MODEL(RackDebuggingKitFormation);

// The debugging material of a rack.
#define TOLV_FIELDS_RackDebuggingKit(F)                        \
  F(List<RackDebuggingKitFormation>, Formations, "formations") \
  F(Opt<DatacenterHeader>, Rack, "rack")
TOLV_MODEL(RackDebuggingKit);

// A provider account (the user's account at a cloud vendor).
#define TOLV_FIELDS_ProviderAccountHeader(F) \
  F(std::string, ID, "id")                   \
  F(std::string, Name, "name")               \
  F(std::string, Vendor, "vendor")
TOLV_MODEL(ProviderAccountHeader);

// The cloud credentials of a new provider account: secrets, never logged.
#define TOLV_FIELDS_ProviderAccountCredentials(F)            \
  F(std::string, AccessKeyID, "accessKeyID")                 \
  F(std::string, SecretAccessKey, "secretAccessKey", Secret) \
  F(std::string, Token, "token", Secret)
TOLV_MODEL(ProviderAccountCredentials);

// Body of a provider account's creation.
#define TOLV_FIELDS_NewProviderAccount(F)                        \
  F(Opt<ProviderAccountCredentials>, Credentials, "credentials") \
  F(std::string, ID, "id")                                       \
  F(std::string, Name, "name")                                   \
  F(std::string, Vendor, "vendor")
TOLV_MODEL(NewProviderAccount);

// Why a region or a size cannot be chosen.
#define TOLV_FIELDS_ProviderAccountRegionError(F) F(std::string, Message, "message")
TOLV_MODEL(ProviderAccountRegionError);

// A region of a provider account.
#define TOLV_FIELDS_ProviderAccountRegion(F)         \
  F(Opt<ProviderAccountRegionError>, Error, "error") \
  F(std::string, Name, "name")                       \
  F(std::string, Title, "title")
TOLV_MODEL(ProviderAccountRegion);

// A currency.
#define TOLV_FIELDS_Currency(F)                \
  F(std::string, Abbreviation, "abbreviation") \
  F(std::string, Symbol, "symbol")
TOLV_MODEL(Currency);

// An amount of money.
#define TOLV_FIELDS_Price(F)  \
  F(double, Amount, "amount") \
  F(Opt<models::Currency>, Currency, "currency")
TOLV_MODEL(Price);

// Memory of a server size, in mebibytes.
#define TOLV_FIELDS_MemorySpec(F) F(int64_t, Quantity, "quantity")
TOLV_MODEL(MemorySpec);

// Processors of a server size; the count may be fractional.
#define TOLV_FIELDS_ProcessorSpec(F) \
  F(std::string, Class, "class")     \
  F(double, Count, "count")
TOLV_MODEL(ProcessorSpec);

// A server size offered in a region of a provider account.
#define TOLV_FIELDS_ProviderAccountSize(F)           \
  F(std::string, Category, "category")               \
  F(Opt<ProviderAccountRegionError>, Error, "error") \
  F(Opt<MemorySpec>, Memory, "memory")               \
  F(Opt<Price>, MonthlyPrice, "monthlyPrice")        \
  F(std::string, Name, "name")                       \
  F(Opt<ProcessorSpec>, Processor, "processor")
TOLV_MODEL(ProviderAccountSize);

}  // namespace ostrel::models
