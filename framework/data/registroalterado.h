#pragma once
namespace kolva::data {
class Dataset;

// Whether the current record of ds holds changes not yet posted or written: a binary
// or memo field written since the row was read (any state); in Edit a field whose
// text differs from its text as read; in Insert any field that is not null, so a new
// row with only its defaults counts as changed.
bool RegistroAlterado(const Dataset* ds);

} // namespace kolva::data
