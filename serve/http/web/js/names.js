// What the venue file calls an outlet, else the page's own words for it.
// korvel: the unit's address -> a name per outlet; power: a name per slot
// (the outlets, the screen, the total). How many there are is the rack's
// outlet_count and slot_count, as the server tells them.
import {t} from './words.js';

export function outletName(rack, unit, k) {
  if (rack.info.protocol === 'korvel') {
    const list = rack.names[String(unit)];
    return (list && list[k - 1]) || t('korvelOutlet', k);
  }
  return rack.names[k - 1] || slotName(rack, k);
}

// Only the names the venue file gives to switched outlets: what a confirmation lists.
export function givenNames(rack, unit) {
  const list = rack.info.protocol === 'korvel' ? rack.names[String(unit)] : rack.names;
  return (list || []).slice(0, rack.info.outlet_count).filter((n) => n);
}

// A power sequencer's slots past its outlets: the screen, then the total.
function slotName(rack, k) {
  const outlets = rack.info.outlet_count;
  if (k === outlets + 1) return t('slot9');
  if (k === outlets + 2) return t('slot10');
  return t('powerOutlet', k);
}
