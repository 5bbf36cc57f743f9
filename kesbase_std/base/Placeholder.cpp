// Temporary translation unit so the library target has a source until the base layer lands.
namespace kesbase_placeholder {
int placeholder();
int placeholder() { return 0; }
}  // namespace kesbase_placeholder
