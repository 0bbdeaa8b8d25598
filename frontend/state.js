// @ts-check
// The little the page remembers between renders. The update itself lives in
// the wizard service; this is only what the user is doing on the current
// screen, plus the connection to the service.

/**
 * One removable card as the service lists it.
 * @typedef {object} Target
 * @property {string} ID
 * @property {string} Path
 * @property {string} Label
 * @property {string} Device
 * @property {string} Parent
 * @property {string} FS
 * @property {number} Capacity
 * @property {number} Available
 * @property {number} Unit
 * @property {boolean} External
 * @property {boolean} ReadOnly
 */

/**
 * The photo whose metadata tells the camera's release.
 * @typedef {object} Photo
 * @property {string} Path
 * @property {string} Make
 * @property {string} Model
 * @property {string} Software
 * @property {string} SHA256
 * @property {number} Size
 */

/**
 * @typedef {object} Progress
 * @property {number} Current
 * @property {number} Completed
 * @property {number} Total
 * @property {string} Version
 */

/**
 * Everything the page shows, as every call of the service returns it.
 * @typedef {object} View
 * @property {Progress} Progress
 * @property {string} State
 * @property {string} Locale
 * @property {string} AppVersion
 * @property {string} BuildDate
 * @property {string} WindowTitle
 * @property {string} StageVersion
 * @property {string} WindowPlatform
 * @property {number} Pass
 * @property {number} Completed
 * @property {number} DisplayPass
 * @property {number} Total
 * @property {boolean} Recovery
 * @property {boolean} FirstWrite
 * @property {boolean} Demo
 * @property {boolean} Readonly
 * @property {boolean} [Showcase]  the screenshot set: drawn as in use, buttons live
 * @property {boolean} Inspect
 * @property {boolean} Checked
 * @property {boolean} Fresh
 * @property {boolean} CanReset
 * @property {boolean} IsLatest
 * @property {Target[] | null} Targets
 * @property {Photo} Photo
 * @property {Target} Target
 * @property {boolean} Mismatch
 * @property {string} Expected
 * @property {string} Observed
 * @property {string} Ejected
 * @property {boolean} ManualEject
 * @property {string} Error
 * @property {string} Detail
 * @property {string} Cause                 catalogue key of what the card did, beyond the code
 * @property {boolean} CanRepair            the card's file system can be repaired from the error screen
 * @property {string} Notice
 * @property {Record<string, string>} Messages
 * @property {string} ResumeState
 * @property {boolean} Resumed
 * @property {boolean} StartConfirmed        battery and backup were confirmed on the start screen in this run
 * @property {Photo} NewestPhoto           the photo the check after an install read; empty before
 * @property {boolean} NeedsPhoto           a new photo must confirm the release installed last
 * @property {boolean} NoPhotoAfterRestart  the pass at hand is followed by the next without a photo
 * @property {string} SupportURL            where the user asks for help
 * @property {boolean} RepeatsRelease       the pass at hand installs again what the pass before did
 * @property {number} Unconfirmed           the update (counted as in Progress) no photo confirmed; 0 none
 * @property {boolean} Accepted             the owner went on without that confirmation; warned until Install
 * @property {boolean} CanRecover           advanced recovery is offered
 * @property {boolean} CanLeaveRecovery     the recovery under way may still be left
 * @property {string} FailedAction          the action whose failure the error screen shows
 * @property {string} RetryState            the screen Retry leads to
 * @property {boolean} CardsBack            the error screen leads back to the card list
 * @property {Target} BoundTarget           the card the update is bound to, when seen in this run
 */

/**
 * The fields of a request besides its action; absent ones read as empty.
 * @typedef {object} RequestFields
 * @property {number} [Index]
 * @property {string} [Value]
 * @property {boolean} [Battery]
 * @property {boolean} [Backup]
 * @property {boolean} [PhotoTaken]
 * @property {boolean} [Confirm]
 */

/** @typedef {(method: string, argument?: object) => Promise<unknown>} Bridge */

/**
 * @typedef {object} NativeWindow
 * @property {() => unknown} minimise
 * @property {() => unknown} toggleMaximise
 * @property {() => unknown} close
 * @property {() => unknown} [startDrag]
 */

/**
 * What the screens may ask of the page: sending an action (resolves true when
 * the service answered with a view) and drawing again without a call. It is
 * handed to the builders so that none of them imports the page's main module.
 * @typedef {object} Controller
 * @property {(action: string, extra?: RequestFields) => Promise<boolean>} act
 * @property {() => void} redraw
 */

/**
 * What the user did on one screen.
 * @typedef {object} ScreenInput
 * @property {Record<string, boolean>} consent  check box name -> ticked
 * @property {number} page                      zero-based page of the card list
 * @property {string} resumeChoice              "", "notstarted" or "installed"
 */

export const state = {
  /** @type {View | null} the last View received */
  view: null,
  pending: false,      // an action call is in flight
  page: 0,             // zero-based page of the card list
  helpPage: 1,         // page of the help guide, 1 to 5
  /** @type {Record<string, boolean>} check box name -> ticked */
  consent: {},
  resumeChoice: "",    // "", "notstarted" or "installed"
  /** @type {Bridge | null} */
  bridge: null,
  /** @type {NativeWindow | null} the desktop window, when the page runs inside it */
  nativeWindow: null,
  /** the host's own window frame draws the caption buttons */
  framedByHost: false,
  /** @type {string} the action in flight has run longer than usual ("" while it has not) */
  slow: "",
};

/** The view being shown; only called once the first one has arrived. */
export function currentView() {
  if (!state.view) throw new Error("no view yet");
  return state.view;
}
