// @ts-check
// Uses of the View that the type check must refuse: each line below carries
// an expected error, and the check fails if the error does not come.
import { currentView } from "../../../frontend/state.js";
import { button } from "../../../frontend/dom.js";

const v = currentView();
// @ts-expect-error a field the View does not have
export const misspelt = v.Progres;
// @ts-expect-error a field of the wrong type
export const notAFlag = v.Demo === "yes";
// @ts-expect-error the buttons' options are named, not positional
export const positional = button("next", () => {}, true);
