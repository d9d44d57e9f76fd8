#include "tests/fake/state/state.h"
