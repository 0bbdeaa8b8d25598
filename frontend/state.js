// The little the page remembers between renders. The update itself lives in
// the wizard service; this is only what the user is doing on the current
// screen, plus the connection to the service.
export const state = {
  view: null,          // the last View received
  pending: false,      // an action call is in flight
  page: 0,             // zero-based page of the card list
  helpPage: 1,         // page of the help guide, 1 to 5
  consent: {},         // check box name -> ticked
  resumeChoice: "",    // "", "notstarted" or "installed"
  bridge: null,        // (method, argument?) -> Promise of the result
  nativeWindow: null,  // the desktop window, when the page runs inside it
};

// Set by app.js; builders reach the action and render loop through these so
// that no module imports app.js back.
export const hooks = {
  act: async () => false,
  render: () => {},
};
