/*
 * Walks the fields of the current record and stops at the first that shows a change by the rules
 * of the dataset's state.
 */
#include "registroalterado.h"
#include "dataset.h"

namespace kolva::data {

bool RegistroAlterado(const Dataset* ds)
{
    if (!ds || !ds->isOpen() || ds->recNo() < 0) return false;
    // Field is a handle for reading; nothing below writes.
    auto* d = const_cast<Dataset*>(ds);
    const DatasetState state = ds->state();
    for (int i = 0; i < ds->fieldCount(); ++i) {
        const Field f = d->field(i);
        if (f.isBlob() && f.isModified()) return true;
        if (state == DatasetState::Edit) {
            // Values are compared as the text Field::toText makes for the field's type, not as
            // variants.
            if (Field::toText(f.value(), f.dataType()) != Field::toText(f.oldValue(), f.dataType()))
                return true;
        } else if (state == DatasetState::Insert) {
            if (!f.isNull()) return true;
        }
    }
    return false;
}

} // namespace kolva::data
