// The venue as the page knows it: what GET /api/venue said, the racks'
// views, the job followed, the stream's state and the log shown. What the
// caller may do is the server's word ("me".can), not worked out here.

export const page = {
  venue: null,
  racks: new Map(),  // id -> rack view
  job: null,         // the venue job being followed
  stream: 'connecting',
  me: null,          // GET /api/venue's "me": name, role and what it may do
  schedule: null,    // {held, next} of GET /api/venue, held_by once /api/schedule was read
  logHealth: null,   // {healthy, problem}
  view: 'racks',     // 'racks' or 'log'
  log: {loaded: false, entries: [], next: null, asked: 0},
};

// Whether the caller may have this done: "read", "switch" or "write".
export function may(effect) {
  return !!page.me && Array.isArray(page.me.can) && page.me.can.includes(effect);
}

// What GET /api/venue says besides its racks. True when the schedule is held
// and who held it is not known yet (GET /api/schedule tells).
export function takeVenueState(venue) {
  page.me = venue.me;
  page.logHealth = venue.log;
  // Who held the schedule is told by GET /api/schedule alone.
  const heldBy = page.schedule && page.schedule.held ? page.schedule.held_by : '';
  page.schedule = Object.assign({held_by: heldBy}, venue.schedule);
  return page.schedule.held && !heldBy;
}

export function rackName(id) {
  const rack = page.racks.get(id);
  return rack ? rack.info.name : id;
}

// The whole page drawn again: main sets how.
let redraw = () => {};

export function onRedraw(fn) {
  redraw = fn;
}

export function redrawAll() {
  redraw();
}
