#include "ostrel/models/common.h"

#include "ostrel/models/codec.h"

namespace ostrel::models {

TOLV_MODEL_DEFINE(Error)

// The error part shows as a record of its own, as it is one on the server.
TOLV_MODEL_DEFINE_CODEC(ParamError)
std::string ParamError::FieldsText() const {
  return fmt::format("{{Error:{} Param:{}}}", models::Error{Code, Message}.FieldsText(), Param);
}

}  // namespace ostrel::models
