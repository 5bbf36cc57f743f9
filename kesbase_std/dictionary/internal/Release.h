// SPDX-License-Identifier: MIT
// Giving up references without recursion. Destroying a dictionary releases the dictionaries its
// values hold and its parent, which may destroy those, and so on: a chain of 100,000 levels
// would need as many nested destructor frames. While one release is already destroying objects
// on this thread, further releases are queued on a thread-local work list and carried out by the
// outermost one, one at a time, before it returns.
#ifndef KESBASE_STD_DICTIONARY_INTERNAL_RELEASE_H
#define KESBASE_STD_DICTIONARY_INTERNAL_RELEASE_H

class KESBase;

namespace kesbase_dictionary {

/// Gives up one reference to `object` (not null); any deletions it causes, and the releases
/// those make through this function, finish before it returns.
void releaseIteratively(KESBase* object);

/// The creator's reference to a new object while it is filled: given up if filling fails (an
/// exception leaves the scope), handed on by take().
template <class T>
class NewReference {
 public:
  explicit NewReference(T* fresh) noexcept : object(fresh) {}
  ~NewReference() {
    if (object != nullptr) releaseIteratively(object);
  }
  NewReference(const NewReference&) = delete;
  NewReference& operator=(const NewReference&) = delete;

  T* get() const noexcept { return object; }
  T* take() noexcept {
    T* out = object;
    object = nullptr;
    return out;
  }

 private:
  T* object;
};

}  // namespace kesbase_dictionary

#endif  // KESBASE_STD_DICTIONARY_INTERNAL_RELEASE_H
