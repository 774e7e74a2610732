// Keeps the module library non-empty until its first sources land.
