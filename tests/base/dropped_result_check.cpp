// Compiled by dropped_result_test.sh, once as it is and once per way of
// dropping a result (QM_DROP_*): every drop must stop the build, and the
// results kept or dropped through ignore() must not.
#include <expected>
#include <functional>

#include "base/error.h"

namespace {

qm::Status step() { return {}; }
qm::Result<int> count() { return 1; }

}  // namespace

void caller() {
#if defined(QM_DROP_STATUS)
  step();
#elif defined(QM_DROP_RESULT)
  count();
#elif defined(QM_DROP_CALLBACK)
  const std::function<qm::Status()> callback = step;
  callback();
#elif defined(QM_DROP_LAMBDA)
  [] { return step(); }();
#else
  qm::ignore(step(), "the test needs only that this builds");
  qm::ignore(count(), "the test needs only that this builds");
  const std::expected<int, qm::Error> plain = 2;
  const qm::Result<int> from_plain = plain;
  const qm::Result<long> widened = from_plain;
  qm::ignore(widened, "the test needs only that this builds");
#endif
}
