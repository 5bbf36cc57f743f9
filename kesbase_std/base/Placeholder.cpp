// placeholder: gives the library target a source until the base layer lands.
int kesbasePlaceholder() { return 0; }
