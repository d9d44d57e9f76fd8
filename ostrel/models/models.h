// Every record of the platform's REST API, with its JSON writing and
// reading, Validate and byte form.
//
// For the operations client:
//   request body      record.ToJSON()             JSON text, <, > and & kept
//                                                 (the runtime adds the line feed)
//   free delete body  AnyValue::HasValue/ToJSON   a null value is no body
//   reply payload     record.FromJSON(body)       empty body: json::IsEndOfInput(err)
//   list reply        ListFromJSON<T>(body)       null elements stay absent
//   error texts       Error::FieldsText()         {Code:409 Message:m}, put "&" in front
//                     ParamError::FieldsText()    {Error:{Code:422 Message:m} Param:p}
//                     Error::MarshalBinary()      the escaped JSON of an error payload
//   query values      FormatDateTime(t)           2021-03-04T05:06:07.089+01:00
//                     duration::Format(d)         1h30m0s
//   formats           FormatRegistry::Default()   "date-time" and "duration"
// Reading keeps what the first value says; FromJSON with
// {.allow_trailing = true} ignores what follows it, as a streaming decoder
// would.
#pragma once

#include "ostrel/models/common.h"
#include "ostrel/models/datacenters.h"
#include "ostrel/models/environments.h"
#include "ostrel/models/services.h"
#include "ostrel/models/stacks.h"
